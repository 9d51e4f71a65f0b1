// What servers of a cluster send each other, read back; everything a peer could send
// wrong is refused; the cluster setting's URLs, node names and the alert's life.
#include "server/cluster/cluster_messages.hpp"

#include <gtest/gtest.h>

#include "server/cluster/alert_relay.hpp"
#include "server/cluster/cluster_parts.hpp"

namespace vorna::server::cluster {
namespace {

using namespace std::chrono_literals;

AcceptedAlert SampleAlert() {
    return AcceptedAlert{.message_id = "20261213040506-0042",
                         .block =
                             "<VORNA Broadcast><AlertMessage>Fire</AlertMessage>"
                             "<AlertZone>North</AlertZone></VORNA Broadcast>#EndOfLine.",
                         .sender_guid = "0123456789abcdef0123456789abcdef",
                         .reported = true,
                         .broadcast_flag = 0,
                         .self_flag = 0,
                         .subnet_zones = {{"10.1.0.0", "255.255.0.0"}, {"", ""}}};
}

TEST(ClusterMessages, AnAlertReadsBackAsItWasAccepted) {
    const OutgoingMessage out = EncodeAlert("site-a", SampleAlert());
    EXPECT_EQ(out.subject, "vorna.alert.site-a");
    const auto back = DecodeAlert(out.data, out.headers);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->origin, "site-a");
    const AcceptedAlert& alert = back->alert;
    EXPECT_EQ(alert.message_id, SampleAlert().message_id);
    EXPECT_EQ(alert.block, SampleAlert().block);
    EXPECT_EQ(alert.sender_guid, SampleAlert().sender_guid);
    EXPECT_TRUE(alert.reported);
    EXPECT_EQ(alert.broadcast_flag, 0);
    EXPECT_EQ(alert.self_flag, 0);
    ASSERT_EQ(alert.subnet_zones.size(), 2u);
    EXPECT_EQ(alert.subnet_zones[0].network, "10.1.0.0");
    EXPECT_EQ(alert.subnet_zones[0].netmask, "255.255.0.0");
    EXPECT_TRUE(alert.subnet_zones[1].network.empty());
    // The same alert published twice is stored once.
    EXPECT_EQ(out.headers.front().second,
              EncodeAlert("site-a", SampleAlert()).headers.front().second);
}

TEST(ClusterMessages, MalformedAlertsFromAPeerAreRefused) {
    struct Case {
        const char* what;
        const char* header;
        std::string value;
    };
    const Case cases[] = {
        {"origin with a dot", "Vorna-Origin", "a.b"},
        {"empty origin", "Vorna-Origin", ""},
        {"message id with letters", "Vorna-Message-Id", "2026121304050x-0042"},
        {"message id too short", "Vorna-Message-Id", "1-2"},
        {"flag not 0 or 1", "Vorna-Broadcast", "2"},
        {"report flag missing", "Vorna-Reported", "<drop>"},
        {"subnet without mask", "Vorna-Subnets", "10.0.0.0"},
        {"subnet with letters", "Vorna-Subnets", "10.0.0.x/255.0.0.0"},
        {"subnet too long", "Vorna-Subnets", "10.0.0.0000000000000000/255.0.0.0"},
        {"sender too long", "Vorna-Sender", std::string(300, 'a')},
    };
    const OutgoingMessage good = EncodeAlert("a", SampleAlert());
    for (const Case& c : cases) {
        Headers headers;
        for (const auto& [key, value] : good.headers) {
            if (key != c.header) {
                headers.emplace_back(key, value);
            } else if (c.value != "<drop>") {
                headers.emplace_back(key, c.value);
            }
        }
        EXPECT_FALSE(DecodeAlert(good.data, headers)) << c.what;
    }
    EXPECT_FALSE(DecodeAlert("", good.headers)) << "empty block";
    EXPECT_FALSE(DecodeAlert(std::string(kLargestBody + 1, 'x'), good.headers)) << "huge block";
    std::string many;
    for (int i = 0; i < 5000; ++i) {
        many += "10.0.0.0/255.0.0.0;";
    }
    Headers headers = good.headers;
    headers.back().second = many;
    EXPECT_FALSE(DecodeAlert(good.data, headers)) << "too many subnet zones";
}

TEST(ClusterMessages, AcknowledgementsAndClientRecordsReadBack) {
    const auto batch = DecodeAcknowledgements(
        EncodeAcknowledgements("20261213040506-0042", "pc1\tg\tu\to\tv\t\r\n"));
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->message_id, "20261213040506-0042");
    EXPECT_EQ(batch->lines, "pc1\tg\tu\to\tv\t\r\n");
    for (const char* bad : {"", "no line break", "not-an-id\nline\r\n"}) {
        EXPECT_FALSE(DecodeAcknowledgements(bad)) << bad;
    }

    const ClientRecord record{.guid = "0123456789abcdef0123456789abcdef",
                              .computer_name = "pc\nwith break",
                              .client_version = "2.4.6",
                              .user_name = "",
                              .last_contact = "20261213040506"};
    const OutgoingMessage out = EncodeClientRecord("a", record);
    EXPECT_EQ(out.subject, "vorna.client.0123456789abcdef0123456789abcdef");
    const auto back = DecodeClientRecord(out.data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->computer_name, "pc with break");
    EXPECT_EQ(back->user_name, "");
    EXPECT_EQ(back->last_contact, "20261213040506");
    for (const std::string& bad :
         {std::string("g\nn\nv\nu\n"), std::string("\nn\nv\nu\nt\n"),
          std::string("g\nn\nv\nu\nt\nextra\n"), "g\n" + std::string(2000, 'n') + "\nv\nu\nt\n"}) {
        EXPECT_FALSE(DecodeClientRecord(bad)) << bad.substr(0, 40);
    }
}

TEST(ClusterSetting, UrlsNodeNamesAndRedaction) {
    EXPECT_EQ(SplitClusterUrls(" nats://a:4222, ,nats://b:4222 "),
              (std::vector<std::string>{"nats://a:4222", "nats://b:4222"}));
    EXPECT_TRUE(SplitClusterUrls("").empty());
    EXPECT_EQ(RedactUrl("nats://vorna:s3cret@host:4222"), "nats://***@host:4222");
    EXPECT_EQ(RedactUrl("tls://host:4222"), "tls://host:4222");

    ServerSettings settings;
    settings.server_port = 15202;
    settings.cluster_node = "site-a";
    EXPECT_EQ(NodeName(settings, "ignored"), "site-a");
    settings.cluster_node = "site a.b";  // no subject token: the host name stands in
    EXPECT_EQ(NodeName(settings, "host.example.org"), "hostexampleorg-15202");
    settings.cluster_node.clear();
    EXPECT_EQ(NodeName(settings, ""), "vornaserver-15202");
}

TEST(AlertLife, TimedAlertsEndWithTheirTimerOthersAfterTheUntimedLife) {
    const auto stored = std::chrono::system_clock::now();
    struct Case {
        const char* block;
        std::chrono::seconds age;
        bool active;
    };
    const Case cases[] = {
        {"<AlertTimer>30</AlertTimer>", 29s, true},
        {"<AlertTimer>30</AlertTimer>", 31s, false},
        {"<AlertTimer>-1</AlertTimer>", 3500s, true},
        {"<AlertTimer>-1</AlertTimer>", 3700s, false},
        {"<AlertMessage>no timer</AlertMessage>", 10s, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AlertRelay::StillActive(c.block, stored, stored + c.age, 3600s), c.active)
            << c.block << " " << c.age.count();
    }
}

}  // namespace
}  // namespace vorna::server::cluster
