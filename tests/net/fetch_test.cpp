// The URL split, and FetchPage on the libcurl facility against scripted
// servers on loopback: what goes over the wire and what comes back, and how
// a fetch from a server that misbehaves ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "LoopbackServer.h"
#include "net/CurlFacility.h"
#include "net/ModINET.h"
#include "net/Site.h"
#include "net/SiteAddress.h"
#include "net/SiteLink.h"
#include "net/UrlSplit.h"
#include "text/CodePage.h"

namespace {

using namespace std::chrono_literals;
using ModINET::FetchPage;
using quillmere::text::FromCodePage;
using quillmere::text::ToCodePage;
using ::testing::HasSubstr;
using namespace quillmere::site;
using quillmere::text::ToUtf8;
using ModINET::Timeouts;
using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;

const std::u16string kCaller = u"caller's value";
const std::string kRef = ToCodePage(quillmere::site::SiteHost());

// scheme|scheme number|host|port|user|password|path|extra
std::string Parts(const std::string& url) {
  ModINET::UrlParts p;
  if (!ModINET::SplitUrl(url, p)) return "fails";
  return p.scheme + "|" + std::to_string(static_cast<int>(p.schemeNumber)) + "|" + p.host + "|" +
         std::to_string(p.port) + "|" + p.user + "|" + p.password + "|" + p.path + "|" + p.extra;
}

TEST(SplitUrl, FillsEveryPartAsItStandsInTheUrl) {
  const std::pair<std::string, std::string> cases[] = {
      {"HTTPS://Site.Test", "HTTPS|4|Site.Test|443||||"},
      {"http://h.test/p#frag?x", "http|3|h.test|80|||/p|#frag?x"},
      {"http://h.test:/p", "http|3|h.test|80|||/p|"},
      {"http://[::1]:8080/v6", "http|3|[::1]|8080|||/v6|"},
      {"http://user@h.test?q", "http|3|h.test|80|user|||?q"},
      {"http://u:p:s@ss@h.test/a%20b?c%3Dd", "http|3|h.test|80|u|p:s@ss|/a%20b|?c%3Dd"},
      {"news+x://h.test/", "news+x|-1|h.test|0|||/|"},
      {"file:///etc/hosts", "file|5||0|||/etc/hosts|"},
  };
  for (const auto& [url, parts] : cases) EXPECT_EQ(Parts(url), parts) << url;
  for (const char* url :
       {"", "not a url", "/search.asp?query=a", "http:/h.test/", "http:h.test", "://h.test/", "1http://h.test/",
        "ht tp://h.test/", "http://", "http:///path", "http://h.test:0/", "http://h.test:65536/",
        "http://h.test:99999999999/", "http://h.test:8o/", "http://h.test:-1/", "http://[::1/", "http://[::1]x/"})
    EXPECT_EQ(Parts(url), "fails") << url;
  // Scheme, user, password and host take 254 bytes at most, path and extra
  // 1023 with their "/" or "?": the longest of each, then one byte more.
  const std::tuple<std::string, std::string, size_t> limits[] = {{"", "://h", 254},       {"http://", "@h", 254},
                                                                 {"http://u:", "@h", 254}, {"http://", "", 254},
                                                                 {"http://h/", "", 1022},  {"http://h/?", "", 1022}};
  for (const auto& [before, after, longest] : limits) {
    EXPECT_NE(Parts(before + std::string(longest, 'x') + after), "fails") << before << longest;
    EXPECT_EQ(Parts(before + std::string(longest + 1, 'x') + after), "fails") << before << longest;
  }
}

// A response that ends its connection, with `head` after "HTTP/1.1 ".
std::string Reply(const std::string& head, const std::string& body) {
  return "HTTP/1.1 " + head + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}
// `text` with "PORT" replaced by `port`.
std::string AtPort(std::string text, int port) {
  for (size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, std::to_string(port));
  return text;
}
const std::string kPage = Reply("200 OK\r\nContent-Type: text/html; charset=utf-8", "<p>caf\xE9</p>");

struct WireCase {
  std::vector<std::string> replies;  // one for each connection in turn; none: the first bytes are only read
  std::string url;                   // "PORT" stands for the server's port; a path is on the server
  std::u16string post, text, type;
  std::vector<std::string> sent = {}, unsent = {};  // in the last request that the server got
  int32_t mode = 1, bufferSize = 1024;
};

TEST(Loopback, RequestsGoOutAndResponsesComeBackAsTheFetchAsks) {
  std::string bytes, chunks;
  std::string chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 512; ++i) bytes += static_cast<char>(i);
  // Chunks of 1 to 9 bytes, whose sizes read the same in hexadecimal.
  for (int i = 1; i < 300; ++i) {
    chunks += std::string(i % 9 + 1, static_cast<char>('a' + i % 26));
    chunked += std::to_string(i % 9 + 1) + "\r\n" + chunks.substr(chunks.size() - (i % 9 + 1)) + "\r\n";
  }
  const std::string ref = "Referer: " + kRef + "\r\n";
  const std::u16string text = u"<p>caf\u00E9</p>", type = u"text/html; charset=utf-8";
  const WireCase cases[] = {
      // Blanks and bytes above 0x7F go escaped, and "%" as it stands.
      {{kPage}, "/echo?query=a b%20\xE9&mode=1", u"", text, type,
       {"GET /echo?query=a%20b%20%E9&mode=1 HTTP/1.1\r\n", "Host: 127.0.0.1:PORT\r\n", "Cache-Control: no-cache\r\n",
        "User-Agent: Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)\r\n", "Pragma: no-cache\r\n"},
       {"Referer", "Content-Length"}},
      // The request with data; the URL's own query is not sent with it.
      {{kPage}, "/echo?ignored=1", u"query=dune", text, type,
       {"POST /echo HTTP/1.1\r\n", ref, "Content-Type: text/html\r\n", "Content-Length: 10\r\n",
        "Cache-Control: no-cache\r\n", "\r\n\r\nquery=dune"}},
      {{kPage}, "/echo", u"query=du ne#\u00E9", text, type,
       {"GET /echo?query=du%20ne%23%E9 HTTP/1.1\r\n", ref, "Pragma: no-cache\r\n"},
       {"Content-Length", "Content-Type"},
       0},
      // Error statuses come back like any other; the first Content-Type counts, trimmed.
      {{Reply("404 Not Found\r\nContent-Type:   text/x  \r\nContent-Type: c/d", "page")}, "/", u"", u"page", u"text/x"},
      {{Reply("500 Oops", "page")}, "/", u"", u"page", u""},
      {{Reply("200 OK\r\nContent-Type: " + std::string(254, 'a'), "")}, "/", u"", u"", std::u16string(254, u'a')},
      {{Reply("200 OK\r\nContent-Type: " + std::string(255, 'a'), "page")}, "/", u"", u"page", u""},
      {{Reply("200 OK\r\nContent-Type: x/b", bytes)}, "/", u"", FromCodePage(bytes), u"x/b", {}, {}, 1, 100},
      {{chunked + "0\r\n\r\n"}, "/", u"", FromCodePage(chunks), u"text/html", {}, {}, 1, 333},
      // Only the final response's fields count.
      {{Reply("302 Found\r\nLocation: /b\r\nContent-Type: text/moved", "moved"),
        Reply("301 Moved\r\nLocation: /c\r\nContent-Type: text/moved", ""),
        Reply("200 OK\r\nContent-Type: text/final", "final")},
       "/a", u"", u"final", u"text/final", {"GET /c HTTP/1.1\r\n"}},
      {{Reply("303 See Other\r\nLocation: /b", ""), Reply("200 OK", "final")}, "/a", u"a=1", u"final", u""},
      // A connection dropped mid-body leaves the text read before it; the
      // length announced, a lie, reserves no more than a bounded amount.
      {{"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1099511627776\r\n\r\n" + std::string(10000, 'x')},
       "/", u"", std::u16string(10000, u'x'), u"text/plain"},
      // A redirect to ftp is not followed: the server sees nobody come back.
      {{Reply("302 Found\r\nLocation: ftp://127.0.0.1:PORT/f", "")}, "/", u"", u"", kCaller},
      // The request with data to an https URL begins with a TLS handshake
      // record: content type 22, protocol major version 3.
      {{}, "https://127.0.0.1:PORT/login", u"user=a", u"", kCaller, {std::string("\x16\x03")}},
  };
  for (const WireCase& c : cases) {
    std::string seen;
    std::u16string type = kCaller;
    LoopbackServer server([&](LoopbackServer& s) {
      if (c.replies.empty()) return void(seen = s.ReadRequest(true));
      seen = s.ReadRequest();
      s.Send(AtPort(c.replies[std::min<size_t>(s.connections, c.replies.size()) - 1], s.port));
    });
    const std::string url = AtPort(c.url[0] == '/' ? "http://127.0.0.1:PORT" + c.url : c.url, server.port);
    // Through the entry point that the program calls, with the desktop's proxy lookup.
    EXPECT_EQ(ModINET::FetchPage(FromCodePage(url), type, c.post, c.bufferSize, c.mode), c.text) << c.url;
    EXPECT_EQ(type, c.type) << c.url;
    EXPECT_EQ(server.connections, std::max<int>(1, static_cast<int>(c.replies.size()))) << c.url;
    for (const std::string& text : c.sent) EXPECT_THAT(seen, HasSubstr(AtPort(text, server.port))) << c.url;
    for (const std::string& text : c.unsent) EXPECT_THAT(seen, ::testing::Not(HasSubstr(text))) << c.url;
  }
}

// For http, libcurl takes a proxy from the lower-case http_proxy alone; with
// none named there, the desktop's setting is asked, on both request paths.
// The proxy that must not be used never accepts a connection.
TEST(Loopback, ProxyComesFromLowerCaseHttpProxyElseFromTheDesktop) {
  std::string seen, asked;
  LoopbackServer server([&](LoopbackServer& s) { (seen = s.ReadRequest()).empty() || s.Send(kPage); }), nobody(nullptr);
  const std::string proxy = server.Url(""), wrong = nobody.Url("");
  unsetenv("no_proxy");
  const std::tuple<std::string, std::u16string, int32_t, std::string> cases[] = {
      {"http_proxy", u"", 1, "GET http://127.0.0.2:9/a?q=x "}, {"HTTP_PROXY", u"", 1, "GET http://127.0.0.2:9/a?q=x "},
      {"http_proxy", u"q=1", 1, "POST http://127.0.0.2:9/a "},
      {"HTTP_PROXY", u"q=a b", 0, "GET http://127.0.0.2:9/a?q=a%20b "}};
  for (const auto& [variable, post, mode, line] : cases) {
    const bool fromEnvironment = variable == "http_proxy";
    setenv(variable.c_str(), (fromEnvironment ? proxy : wrong).c_str(), 1);
    const auto lookup = [&](const std::string& url) { return asked = url, fromEnvironment ? wrong : proxy; };
    ModINET::CurlFacility facility({300ms, 2s, 5s}, lookup);
    std::u16string type;
    asked.clear();
    EXPECT_EQ(FetchPage(facility, u"http://127.0.0.2:9/a?q=x", type, post, 1024, mode), u"<p>caf\u00E9</p>") << line;
    EXPECT_THAT(seen, ::testing::StartsWith(line + "HTTP/1.1\r\n"));
    EXPECT_EQ(asked.empty(), fromEnvironment) << line;
    unsetenv(variable.c_str());
  }
}

// A public site's redirect must not lead the fetcher to a local service; a
// site that is local itself may redirect there. The service is on loopback,
// by its address and by the name "localhost"; a refused redirect may connect
// but sends no request.
TEST(Loopback, RedirectsToLocalAddressesAreRefusedWhenTheSiteIsPublic) {
  std::atomic<int> requests = 0;
  LoopbackServer service([&](LoopbackServer& s) { s.ReadRequest().empty() || (++requests, s.Send(kPage)); });
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    LoopbackServer site([&](LoopbackServer& s) {
      s.ReadRequest();
      s.Send(Reply("302 Found\r\nLocation: http://" + host + ":" + std::to_string(service.port) + "/secret", ""));
    });
    for (const auto policy : {ModINET::LocalRedirects::Refused, ModINET::LocalRedirects::Allowed}) {
      const int before = requests;
      ModINET::CurlFacility facility({2s, 2s, 5s}, nullptr, nullptr, policy);
      std::u16string type;
      const bool refused = policy == ModINET::LocalRedirects::Refused;
      EXPECT_EQ(FetchPage(facility, FromCodePage(site.Url("/search.asp")), type, u"", 1024, 1),
                refused ? u"" : u"<p>caf\u00E9</p>") << host;
      EXPECT_EQ(requests - before, refused ? 0 : 1) << host;
    }
  }
}

// Against servers that misbehave, every fetch must end within the limits
// given to the facility, with the text and Content-Type that a failure at
// that point leaves, and, while the facility lives on, with no descriptor
// left open.
// Each case shortens the limit it is about and keeps the others far longer,
// so that a limit dropped or swapped for another runs past the case's bound.
constexpr Timeouts kConnect{300ms, 10s, 60s}, kStall{10s, 500ms, 60s}, kTotal{10s, 2s, 1s}, kLong{10s, 10s, 60s};

std::u16string Fetch(ModINET::CurlFacility& facility, const LoopbackServer& server, std::u16string& type) {
  return ModINET::FetchPage(facility, quillmere::text::FromCodePage(server.Url("/search.asp?q=x")), type, u"", 1024, 1);
}
auto OpenDescriptors() { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); }
std::string Head(const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + "\r\n\r\n"; }
// Reads the request and sends `reply`.
auto Answer(const std::string& reply) { return [=](LoopbackServer& s) { s.ReadRequest().empty() || s.Send(reply); }; }
// The header of a body of `length` bytes, then a byte every `pause`, `count` times, then silence.
auto Trickle(int length, std::chrono::milliseconds pause, int count) {
  return [=](LoopbackServer& s) {
    bool more = !s.ReadRequest().empty() &&
                s.Send(Head("Content-Type: text/plain\r\nContent-Length: " + std::to_string(length)));
    for (int i = 0; more && i < count; ++i) more = s.Pause(pause) && s.Send("s");
    s.Pause(60s);
  };
}

struct FaultCase {
  const char* name;
  std::function<void(LoopbackServer&)> play;  // none: a host that never accepts the connection
  Timeouts timeouts;
  char textChar;  // the text is `minLength` to `maxLength` times this character
  size_t minLength, maxLength;
  std::u16string type;
  Seconds duration;  // how long the fetch may take, besides slack for a loaded machine
  int connections = 1;
  ModINET::FetchFailure failure = ModINET::FetchFailure::Other;  // what the report names
};
using enum ModINET::FetchFailure;

const FaultCase kCases[] = {
    {"NeverAcceptsTheConnection", nullptr, kConnect, 0, 0, 0, kCaller, 300ms, 0, ConnectTimeout},
    {"AcceptsAndNeverAnswers", [](LoopbackServer& s) { s.Pause(60s); }, kStall, 0, 0, 0, kCaller, 500ms, 1, Stalled},
    {"SendsHeadersThenStalls", Trickle(1000, 0ms, 0), kStall, 0, 0, 0, u"text/plain", 500ms, 1, Stalled},
    // A byte every 200 ms trips no stall; the whole fetch ends after 1 s with what came.
    {"TricklesPastTheWholeFetchLimit", Trickle(1000, 200ms, 40), kTotal, 's', 2, 8, u"text/plain", 1s, 1, TotalTimeout},
    // A pause of 100 ms is no stall: the whole body arrives, over 2 s.
    {"AnswersOneByteEvery100Milliseconds", Trickle(20, 100ms, 20), {10s, 1500ms, 60s}, 's', 20, 20, u"text/plain", 2s, 1, None},
    // The body is cut off after 64 MiB and what came before is kept. The
    // server gives up at four times that, so that a fetcher without a limit
    // fails the size check instead of running into the test's time limit.
    {"SendsAnEndlessBody",
     [](LoopbackServer& s) {
       const std::string block(64 * 1024, 'e');
       bool more = !s.ReadRequest().empty() && s.Send(Head("Content-Type: text/plain"));
       for (uint64_t sent = 0; more && sent < uint64_t{256} << 20; sent += block.size()) more = s.Send(block);
     },
     kLong, 'e', size_t{64} << 20, size_t{64} << 20, u"text/plain", 30s, 1, TooLarge},
    // Only the final response's body counts, and a loop, followed up to the
    // limit of 20 redirects, has none.
    {"AnswersWithARedirectLoop",
     Answer("HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Type: text/html\r\nContent-Length: 6\r\n"
            "Connection: close\r\n\r\nmoved!"),
     kLong, 0, 0, 0, kCaller, 0s, 21, TooManyRedirects},
    {"SendsAOneMebibyteHeaderLine",
     Answer(Head("Content-Type: text/html\r\nX-Filler: " + std::string(1 << 20, 'h') + "\r\nContent-Length: 5") +
            "hello"),
     kLong, 0, 0, 0, kCaller, 0s},
    // The reset comes once the client has had time to take in what was sent.
    {"ResetsTheConnectionMidBody",
     [](LoopbackServer& s) {
       if (!s.ReadRequest().empty() && s.Send(Head("Content-Type: text/x\r\nContent-Length: 100000")) &&
           s.Send(std::string(20000, 'r')) && s.Pause(300ms))
         s.Reset();
     },
     kLong, 'r', 20000, 20000, u"text/x", 300ms},
};

class NetFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(NetFaults, EndsWithinItsLimit) {
  const FaultCase& c = GetParam();
  ModINET::CurlFacility facility(c.timeouts, {});
  const auto descriptorsBefore = OpenDescriptors();
  std::u16string text, type = kCaller;
  Seconds elapsed{};
  {
    LoopbackServer server(c.play);
    const auto start = Clock::now();
    text = Fetch(facility, server, type);
    elapsed = Clock::now() - start;
    EXPECT_EQ(server.connections, c.connections);
  }
  EXPECT_TRUE(text.size() >= c.minLength && text.size() <= c.maxLength) << text.size();
  EXPECT_EQ(text.find_first_not_of(static_cast<char16_t>(c.textChar)), std::u16string::npos);
  EXPECT_EQ(type, c.type);
  EXPECT_EQ(ModINET::LastFetchReport().failure, c.failure);
  EXPECT_LT(elapsed.count(), (c.duration + 3s).count()) << "the fetch did not end within its limit";
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "descriptors left open by a fetch that is over";
}

INSTANTIATE_TEST_SUITE_P(Loopback, NetFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// The flag is set from another thread while the server keeps silent, at a
// time when libcurl itself has nothing to wake up for, and the server's
// script ends once it sees the connection closed.
TEST(Cancel, EndsTheFetchAtOnceClosesItsConnectionAndFailsEveryLaterCall) {
  std::atomic<bool> cancelled{false};
  LoopbackServer server([](LoopbackServer& s) { s.ReadRequest(), s.ReadRequest(true); });
  ModINET::CurlFacility facility(kLong, {}, &cancelled);
  std::thread canceller([&] { std::this_thread::sleep_for(300ms), cancelled = true; });
  std::u16string type = kCaller;
  const auto start = Clock::now();
  EXPECT_EQ(Fetch(facility, server, type), u"");
  EXPECT_LT(Seconds(Clock::now() - start).count(), 0.8) << "the fetch went on after it was cancelled";
  EXPECT_EQ(ModINET::LastFetchReport().failure, Cancelled);
  canceller.join();
  for (auto until = Clock::now() + 2s; !server.finished && Clock::now() < until;) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.finished, 1) << "the server did not see the connection closed";
  const auto again = Clock::now();
  EXPECT_EQ(Fetch(facility, server, type), u"");
  EXPECT_LT(Seconds(Clock::now() - again).count(), 0.1);
  EXPECT_EQ(type, kCaller);
  EXPECT_EQ(server.connections, 1);
}

// The site's address: what a user may give, which links belong to the site,
// and which hosts are local.
// Each form with the base it names; the host is the base without its scheme
// and its slash.
TEST(SiteAddress, AcceptsTheListedFormsAndGivesHostAndBase) {
  const std::pair<const char*, std::string> cases[] = {
      {"index.example.org", "http://index.example.org/"}, {"Index.Example.ORG:8080", "http://index.example.org:8080/"},
      {"localhost", "http://localhost/"}, {"http://127.0.0.1:8642", "http://127.0.0.1:8642/"},
      {"http://127.0.0.1:8642/", "http://127.0.0.1:8642/"}, {"HTTPS://mirror-2.example.net/", "https://mirror-2.example.net/"},
      {"https://a.example:443", "https://a.example:443/"}, {"[::1]", "http://[::1]/"},
      {"https://[2001:DB8::1]:65535/", "https://[2001:db8::1]:65535/"}, {"x.example:2", "http://x.example:2/"},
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
      {"port", {"index.example.org:0", "index.example.org:65536", "index.example.org:", "index.example.org:8o", "[::1]x",
                "x.example:1", "[::1]:6666", "x.example:10080"}},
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
