// vornaserver: the core with the directory and alert delivery plugged in.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/conventional_options.hpp"
#include "common/program_help.hpp"
#include "server/cluster/cluster_parts.hpp"
#include "server/core/server_host.hpp"
#include "server/delivery/broadcast_engine.hpp"
#include "server/directory/directory.hpp"
#include "server/web/api_tokens.hpp"
#include "server/web/web_front_door.hpp"
#include "server/web/web_settings.hpp"

namespace {

// Members are built in declaration order (directory_, web_, engine_, alerts_, cluster_), and the
// initializer list depends on that: engine_ takes its options from web_.EngineOptions, and alerts_
// wraps engine_ and web_. Destruction runs in reverse, so cluster_ goes first while the directory
// and engine it was given still exist.
class Components : public vorna::server::ServerComponents {
  public:
    explicit Components(vorna::server::ServerContext& context)
        : directory_(context.io, context.store, context.notifier, context.trace,
                     DirectoryOptions(context)),
          web_(context, vorna::server::web::ReadWebSettings(context.store)),
          engine_(context.io, context.workers, context.table, context.trace, context.store,
                  context.notifier, context.settings, web_.EngineOptions(AlertOptions(context))),
          alerts_(engine_, web_) {
        // Without "ClusterUrl" nothing of the cluster is built.
        if (!context.settings.cluster_url.empty()) {
            // The cluster parts are given the local directory and engine. Directory() below then
            // hands out the cluster's directory in place of the local one.
            cluster_ = std::make_unique<vorna::server::cluster::ClusterParts>(context, directory_,
                                                                              engine_);
        }
    }

    // Client records still waiting are stored before the workers are waited for (and
    // once more, briefly, when the directory goes).
    void Stop() override {
        // The cluster stops first. Then pending client records and the engine's active states are
        // stored, and only after that are the web front door and the engine stopped.
        if (cluster_) {
            cluster_->Stop();
        }
        directory_.CommitClientRecords();
        engine_.Active().StoreStates();
        web_.Stop();
        engine_.Stop();
    }

    void StartServing(vorna::server::ServingContext& serving) override {
        web_.Start(serving, alerts_);
    }

    vorna::server::DirectoryService& Directory() override {
        if (cluster_) {
            return cluster_->Directory();
        }
        return directory_;
    }
    vorna::server::AlertService& Alerts() override { return alerts_; }

  private:
    // This helper is named like the options type it returns. An empty policy setting parses as
    // open, so only text that is neither empty nor a known policy falls back to token.
    static vorna::server::DirectoryOptions DirectoryOptions(vorna::server::ServerContext& context) {
        vorna::server::DirectoryOptions options;
        options.audit = context.audit;
        // An unknown policy text is read as the stricter "token".
        options.enrolment =
            vorna::server::secure::ParseEnrolmentPolicy(context.settings.enrolment_policy)
                .value_or(vorna::server::secure::EnrolmentPolicy::kToken);
        return options;
    }
    // Only the audit flag is set here. The result passes through web_.EngineOptions before the
    // engine is built.
    static vorna::server::BroadcastEngineOptions AlertOptions(
        vorna::server::ServerContext& context) {
        vorna::server::BroadcastEngineOptions options;
        options.audit = context.audit;
        return options;
    }

    vorna::server::Directory directory_;
    vorna::server::web::WebFrontDoor web_;
    vorna::server::BroadcastEngine engine_;
    vorna::server::web::ObservedAlerts alerts_;
    std::unique_ptr<vorna::server::cluster::ClusterParts> cluster_;
};

}  // namespace

int main(int argc, char** argv) {
    // The program name is dropped, so args.front() is the first real argument.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (auto code = vorna::AnswerConventionalOption("vornaserver", args, vorna::ServerHelpText(),
                                                    std::cout)) {
        return *code;
    }
    // API token commands work on the store and end; they serve nothing.
    if (!args.empty() && vorna::server::web::IsTokenCommand(args.front())) {
        try {
            auto store = vorna::platform::RegistryStore::OpenDefault();
            // A token command that returns no code falls through, and the server then starts with
            // the same arguments.
            if (auto code =
                    vorna::server::web::RunTokenCommand(args, *store, std::cout, std::cerr)) {
                return *code;
            }
        } catch (const vorna::platform::RegistryError& error) {
            // A registry error from opening the store or from the command ends the run with exit
            // code 1.
            std::cerr << "vornaserver: " << error.what() << "\n";
            return 1;
        }
    }
    // ServerMain calls the factory with the core's context, and the components it returns provide
    // the directory and alert services.
    return vorna::server::ServerMain(
        args,
        [](vorna::server::ServerContext& context) { return std::make_unique<Components>(context); },
        {std::cout, std::cerr});
}
