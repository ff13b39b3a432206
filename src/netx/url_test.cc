/*
 * Checks the address parser, reference resolution and query encoding against worked inputs, with
 * each failure message naming the input that failed.
 */
#include "netx/url.h"

#include <gtest/gtest.h>

namespace quorvex::netx {
namespace {

TEST(ParseURL, RefusesWhatCouldChangeTheRequest) {
  // The inputs cover, in order: a CR LF header injection, a space in the host, a missing ']', a
  // non-digit port, a leading colon, and a digit-led text with a colon in its first segment.
  for (const char* bad : {"http://a.example/x\r\nX-Injected: 1", "http://a b/", "http://[::1/",
                          "http://host:80a/", "://x", "1.2.3.4:80"}) {
    EXPECT_FALSE(ParseURL(bad)) << bad;
  }
}

TEST(ParseURL, Parts) {
  const URL u = ParseURL("HTTPS://user:pw@API.Example.com:8443/a/b?x=1&y=2#frag").value();
  EXPECT_EQ(u.scheme, "https");
  EXPECT_EQ(u.userinfo, "user:pw");
  EXPECT_EQ(u.Hostname(), "api.example.com");
  EXPECT_EQ(u.Port(), "8443");
  EXPECT_EQ(u.RequestURI(), "/a/b?x=1&y=2");
  EXPECT_EQ(u.Origin(), "https://api.example.com:8443");
  EXPECT_EQ(ParseURL("http://[::1]/").value().Origin(), "http://[::1]:80");
  EXPECT_EQ(ParseURL("http://[::1]:9/").value().Hostname(), "::1");
  // "localhost:8080" parses without error as scheme "localhost" with opaque part "8080".
  EXPECT_EQ(ParseURL("localhost:8080").value().host, "") << "a scheme and an opaque part";
}

TEST(ResolveReference, RedirectTargets) {
  const URL base = ParseURL("https://a.example/dir/page?q=1").value();
  struct Case {
    std::string ref, want;
  };
  // The cases cover an absolute path, a relative name, dot segments with a query, a query alone, a
  // network path, and an absolute address with dot segments.
  for (const Case& c : std::vector<Case>{
           {"/other", "https://a.example/other"},
           {"next", "https://a.example/dir/next"},
           {"../up?z=2", "https://a.example/up?z=2"},
           {"?r=3", "https://a.example/dir/page?r=3"},
           {"//b.example/x", "https://b.example/x"},
           {"http://c.example/./y/../z", "http://c.example/z"},
       }) {
    EXPECT_EQ(ResolveReference(base, ParseURL(c.ref).value()).String(), c.want) << c.ref;
  }
}

TEST(EncodeQuery, SortsNamesAndEscapesAsAForm) {
  // The names sort as api_key_id, page, period, and the space in "last 7d" becomes '+'.
  EXPECT_EQ(EncodeQuery({{"period", "last 7d"}, {"page", "2"}, {"api_key_id", "5"}}),
            "api_key_id=5&page=2&period=last+7d");
  EXPECT_EQ(QueryEscape("a&b=c/d~é"), "a%26b%3Dc%2Fd~%C3%A9");
}

}  // namespace
}  // namespace quorvex::netx
