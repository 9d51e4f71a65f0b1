// Whether an output routine runs for a real alert or as the configurator's check of
// its settings (which shows its result to the person testing).
#pragma once

namespace vorna::server {

enum class DeliveryMode {
    Broadcast,  // a real alert: results are traced, failures raised as notices
    Test,       // the configurator's test: fixed test texts, every result shown
};

}  // namespace vorna::server
