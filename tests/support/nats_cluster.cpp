/*
 * Runs a cluster of nats-server processes on loopback. Each node gets its own client port and
 * route port, chosen up front, and a JetStream store in folder/n<k>. Every node is given the same
 * route list, naming every node's route port, its own included. Since the ports are picked once, a
 * node stopped with Kill and then given to Start comes back on the same ports and store. Each
 * start writes to a fresh output file.
 */
#include "tests/support/nats_cluster.hpp"

#include <csignal>
#include <stdexcept>

namespace vorna::test {

// All ports are chosen before any node starts, so the route list each node gets names the whole
// cluster.
NatsCluster::NatsCluster(const std::filesystem::path& folder, int nodes) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    for (int i = 0; i < nodes; ++i) {
        client_ports_.push_back(FreeLoopbackPort());
        route_ports_.push_back(FreeLoopbackPort());
    }
    // Sized first so that Start can fill each slot by index.
    nodes_.resize(static_cast<std::size_t>(nodes));
    for (int i = 0; i < nodes; ++i) {
        Start(i);
    }
}

NatsCluster::~NatsCluster() {
    for (auto& node : nodes_) {
        node.reset();  // SIGTERM, then SIGKILL
    }
}

std::string NatsCluster::Urls() const {
    std::string urls;
    for (const auto port : client_ports_) {
        urls += (urls.empty() ? "" : ",") + std::string("nats://127.0.0.1:") + std::to_string(port);
    }
    return urls;
}

// at() throws for an index out of range. Killing a node already killed does nothing. The node is
// waited for up to ten seconds before its slot is emptied.
void NatsCluster::Kill(int i) {
    auto& node = nodes_.at(static_cast<std::size_t>(i));
    if (node) {
        node->Signal(SIGKILL);
        node->Wait(std::chrono::seconds(10));
        node.reset();
    }
}

void NatsCluster::Start(int i) {
    const auto index = static_cast<std::size_t>(i);
    std::string routes;
    for (const auto port : route_ports_) {
        routes +=
            (routes.empty() ? "" : ",") + std::string("nats://127.0.0.1:") + std::to_string(port);
    }
    const std::string name = "n" + std::to_string(i + 1);
    const std::vector<std::string> args{"-a",
                                        "127.0.0.1",
                                        "-p",
                                        std::to_string(client_ports_[index]),
                                        "-n",
                                        name,
                                        "-js",
                                        "-sd",
                                        (folder_ / name).string(),
                                        "--cluster_name",
                                        "vorna",
                                        "--cluster",
                                        "nats://127.0.0.1:" + std::to_string(route_ports_[index]),
                                        "--routes",
                                        routes};
    // starts_ counts starts across all nodes. With three nodes the files are n1-1, n2-2 and n3-3,
    // and restarting n2 writes n2-4.txt, keeping the earlier output.
    const auto output = folder_ / (name + "-" + std::to_string(++starts_) + ".txt");
    nodes_[index] = std::make_unique<ChildProcess>("/usr/sbin/nats-server", args, output);
    // On failure the node stays in its slot, and the exception carries what it wrote.
    if (!nodes_[index]->WaitForOutput("Server is ready", std::chrono::seconds(20))) {
        throw std::runtime_error("nats-server " + name + " did not start:\n" +
                                 nodes_[index]->Output());
    }
}

}  // namespace vorna::test
