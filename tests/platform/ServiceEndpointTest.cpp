#include "platform/ServiceEndpoint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

using platform::ParseServiceEndpoint;
using platform::ServiceEndpointOverride;

namespace
{
struct EndpointCase
{
    const char* text;
    bool valid;
    bool secure = false;
    const char* host = "";
    quint16 port = 0;
};

void PrintTo(const EndpointCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class ServiceEndpointParse : public ::testing::TestWithParam<EndpointCase>
{
};
} // namespace

TEST_P(ServiceEndpointParse, AcceptsOnlySchemeHostAndPort)
{
    const EndpointCase& c = GetParam();
    const auto parsed = ParseServiceEndpoint(QString::fromUtf8(c.text));
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (!parsed)
        return;
    EXPECT_EQ(parsed->secure, c.secure) << c.text;
    EXPECT_EQ(parsed->host, QString::fromUtf8(c.host)) << c.text;
    EXPECT_EQ(parsed->port, c.port) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServiceEndpointParse,
    ::testing::Values(EndpointCase{"http://127.0.0.1:8080", true, false, "127.0.0.1", 8080},
                      EndpointCase{"https://localhost:443", true, true, "localhost", 443},
                      EndpointCase{"HTTPS://Service.Example:1", true, true, "Service.Example", 1},
                      EndpointCase{"http://host:65535/", true, false, "host", 65535},
                      EndpointCase{"http://[::1]:8080", true, false, "[::1]", 8080},
                      EndpointCase{"http://h:080", true, false, "h", 80}, EndpointCase{"", false},
                      EndpointCase{"ftp://host:21", false}, EndpointCase{"file:///etc/passwd", false},
                      EndpointCase{"host:8080", false}, EndpointCase{"http://host", false},
                      EndpointCase{"http://:8080", false}, EndpointCase{"http://host:", false},
                      EndpointCase{"http://host:0", false}, EndpointCase{"http://host:65536", false},
                      EndpointCase{"http://host:123456", false}, EndpointCase{"http://host:+80", false},
                      EndpointCase{"http://host:8a", false}, EndpointCase{"http://host:80/path", false},
                      EndpointCase{"http://host:80//", false}, EndpointCase{"http://user@host:80", false},
                      EndpointCase{"http://ho st:80", false}, EndpointCase{"http://host:80:90", false},
                      EndpointCase{"http://[::1:80", false}, EndpointCase{"http://[zz]:80", false},
                      EndpointCase{" http://host:80", false}));

TEST(ServiceEndpointOverride, FollowsTheVariableOnEveryCall)
{
    unsetenv("BRENVIK_SERVICE");
    EXPECT_FALSE(ServiceEndpointOverride());

    setenv("BRENVIK_SERVICE", "http://127.0.0.1:8080", 1);
    auto first = ServiceEndpointOverride();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->port, 8080);

    setenv("BRENVIK_SERVICE", "https://localhost:9443", 1);
    auto second = ServiceEndpointOverride();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->secure);
    EXPECT_EQ(second->host, QStringLiteral("localhost"));
    EXPECT_EQ(second->port, 9443);

    setenv("BRENVIK_SERVICE", "gopher://localhost:70", 1);
    EXPECT_FALSE(ServiceEndpointOverride());
    setenv("BRENVIK_SERVICE", "", 1);
    EXPECT_FALSE(ServiceEndpointOverride());
    unsetenv("BRENVIK_SERVICE");
}

// Only an unset variable means the built-in host; a set value that is not an address is a problem that names
// the variable and the expected form.
TEST(ServiceEndpointSetting, SetButInvalidIsAProblemNeverTheBuiltInHost)
{
    const struct
    {
        std::optional<const char*> value;
        bool endpoint;
        bool problem;
    } cases[] = {
        {std::nullopt, false, false},
        {"http://127.0.0.1:8080", true, false},
        {"127.0.0.1:8080", false, true},
        {"http://127.0.0.1:8080/newupdates/", false, true},
        {" http://127.0.0.1:8080", false, true},
        {"", false, true},
        {"%s://%d", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        if (c.value)
            setenv("BRENVIK_SERVICE", *c.value, 1);
        else
            unsetenv("BRENVIK_SERVICE");
        const platform::ServiceEndpointSetting setting = platform::ReadServiceEndpoint();
        EXPECT_EQ(setting.endpoint.has_value(), c.endpoint);
        EXPECT_EQ(!setting.problem.isEmpty(), c.problem);
        if (c.problem)
        {
            EXPECT_TRUE(setting.problem.startsWith(QStringLiteral("BRENVIK_SERVICE=\"") + QString::fromUtf8(*c.value) + "\""))
                << setting.problem.toStdString();
            EXPECT_TRUE(setting.problem.contains("\"<scheme>://<host>:<port>\"")) << setting.problem.toStdString();
            // the window's text is German and names the value as it is, a "%s" in it included
            EXPECT_TRUE(setting.message.startsWith(QStringLiteral("BRENVIK_SERVICE=„") +
                                                   QString::fromUtf8(*c.value) +
                                                   QStringLiteral("“ hat nicht die Form „<Schema>://<Rechner>:<Port>“")))
                << setting.message.toStdString();
        }
        else
        {
            EXPECT_TRUE(setting.message.isEmpty());
        }
    }
    unsetenv("BRENVIK_SERVICE");
}
