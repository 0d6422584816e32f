// The site's address: what a user may give, which links belong to the site,
// and which hosts are local.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/SiteAddress.h"
#include "net/SiteLink.h"
#include "text/CodePage.h"

namespace {

using namespace quillmere::site;
using quillmere::text::ToUtf8;

// Each form with the base it names; the host is the base without its scheme
// and its slash.
TEST(SiteAddress, AcceptsTheListedFormsAndGivesHostAndBase) {
  const std::pair<const char*, std::string> cases[] = {
      {"index.example.org", "http://index.example.org/"}, {"Index.Example.ORG:8080", "http://index.example.org:8080/"},
      {"localhost", "http://localhost/"}, {"http://127.0.0.1:8642", "http://127.0.0.1:8642/"},
      {"http://127.0.0.1:8642/", "http://127.0.0.1:8642/"}, {"HTTPS://mirror-2.example.net/", "https://mirror-2.example.net/"},
      {"https://a.example:443", "https://a.example:443/"}, {"[::1]", "http://[::1]/"},
      {"https://[2001:DB8::1]:65535/", "https://[2001:db8::1]:65535/"}, {"x.example:1", "http://x.example:1/"},
      {"x.example:00080", "http://x.example:80/"}};
  for (const auto& [text, base] : cases) {
    const auto parsed = ParseSiteAddress(text);
    ASSERT_TRUE(parsed.address) << text << ": " << parsed.refusal;
    const size_t host = base.find("//") + 2;
    EXPECT_EQ(ToUtf8(parsed.address->host), base.substr(host, base.size() - host - 1)) << text;
    EXPECT_EQ(ToUtf8(parsed.address->baseUrl), base) << text;
    EXPECT_EQ(parsed.refusal, "") << text;
  }
}

// Each sentence holds the word that names what is wrong.
TEST(SiteAddress, RefusesEverythingElseWithOneSentence) {
  const std::pair<const char*, std::vector<const char*>> cases[] = {
      {"empty", {""}}, {"spaces", {"index.example.org ", "index example.org"}},
      {"http://", {"ftp://index.example.org", "file:///etc/passwd"}},
      {"user name", {"user@index.example.org", "http://user:pw@index.example.org/"}},
      {"path", {"index.example.org/", "http://index.example.org/search.asp", "http://index.example.org//"}},
      {"query", {"index.example.org?q=1", "http://index.example.org/#top"}},
      {"port", {"index.example.org:0", "index.example.org:65536", "index.example.org:", "index.example.org:8o", "[::1]x"}},
      {"no host", {":8080", "http://"}}, {"brackets", {"::1"}}, {"closed", {"[::1"}}, {"IPv6", {"[::g]"}},
      {"host name", {"-bad.example.org", "bad_name.example.org", "a..example.org", "256.1.1.1", "1.2.3", "01.2.3.4"}},
      {"letters", {"inde\xc3\xa9x.example.org"}}};
  for (const auto& [because, texts] : cases)
    for (const char* text : texts) {
      const auto parsed = ParseSiteAddress(text);
      EXPECT_FALSE(parsed.address) << text;
      EXPECT_NE(parsed.refusal.find(because), std::string::npos) << text << ": " << parsed.refusal;
      EXPECT_EQ(parsed.refusal.back(), '.') << text;
      EXPECT_EQ(parsed.refusal.find('\n'), std::string::npos) << text;
    }
}

TEST(SiteAddress, OnlyTheSitesHostAndPortOverHttpOrHttps) {
  const struct {
    std::u16string site;
    std::vector<std::u16string> ofSite, others;
  } cases[] = {
      {u"http://127.0.0.1:8654/", {u"http://127.0.0.1:8654/search.asp?query=a", u"HTTPS://127.0.0.1:8654?directory.asp"},
       {u"http://127.0.0.1:9000/api?x=search.asp&q=1", u"http://127.0.0.1/search.asp", u"http://127.0.0.1:86540/search.asp",
        u"http://127.0.0.1:8654@evil.example/search.asp", u"http://user@127.0.0.1:8654/search.asp",
        u"ftp://127.0.0.1:8654/search.asp"}},
      {u"http://index.example.org/", {u"http://INDEX.example.org:80/directory.asp"},
       {u"https://index.example.org/search.asp", u"http://index.example.org.evil/search.asp"}},
      {u"http://[::1]:8654/", {u"http://[::1]:8654/search.asp"}, {u"http://[::1]/search.asp"}}};
  for (const auto& c : cases) {
    for (const auto& url : c.ofSite) EXPECT_TRUE(IsSiteAddress(url, c.site)) << ToUtf8(url);
    for (const auto& url : c.others) EXPECT_FALSE(IsSiteAddress(url, c.site)) << ToUtf8(url);
  }
}

TEST(SiteAddress, LoopbackPrivateSharedAndLinkLocalHostsAreLocal) {
  for (const char* host : {"127.0.0.1", "127.9.9.9", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1",
                           "169.254.169.254", "100.64.0.1", "0.0.0.0", "::1", "[::1]", "::", "fe80::1", "fd12::1",
                           "::ffff:127.0.0.1", "[::ffff:10.0.0.1]", "localhost", "LocalHost.", "a.localhost"})
    EXPECT_TRUE(IsLocalHost(host)) << host;
  for (const char* host : {"8.8.8.8", "172.32.0.1", "100.128.0.1", "2001:db8::1", "::ffff:8.8.8.8",
                           "index.example.org", "localhost.example.org", ""})
    EXPECT_FALSE(IsLocalHost(host)) << host;
  EXPECT_TRUE(IsSiteLocal(u"http://127.0.0.1:8642/"));
  EXPECT_FALSE(IsSiteLocal(u"http://index.example.org/"));
}

}  // namespace
