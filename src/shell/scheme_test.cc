/*
 * Checks the page's scheme against a small in-memory tree whose bodies are short labels, so each
 * expected body shows which file answered. Table-driven cases drive Serve for status, MIME type,
 * body and the two security headers, under both the default origin and the web origin.
 * IsOwnDocument is checked against look-alike hosts, userinfo, case and empty input, and the real
 * embedded tree is checked for its order and its entry document.
 */
#include "shell/scheme.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvex::shell {
namespace {

// Paths are listed in ascending order, the same order the embedded-tree test requires of the real
// tree; each body is a label, not file content.
const std::vector<Asset> kTree = {
    {"assets/app.css", "css"},           {"assets/app.js", "js"},
    {"assets/archivo.woff2", "font"},    {"index.html", "<html>"},
    {"licenses/archivo-OFL.txt", "ofl"}, {"mark.png", "png"},
};

TEST(Scheme, ServesTheTreeWithExactTypesAndThePolicy) {
  struct Case {
    std::string uri;
    int status;
    std::string mime, body;
  };
  // The bare origin and "/" both resolve to index.html, and query and fragment are dropped before
  // lookup. A directory path is a 404 with or without its trailing slash, because only files are
  // entries, and "application" shows that the host is compared whole, not as a prefix.
  const std::vector<Case> cases = {
      {"quorvex://app/", 200, "text/html; charset=utf-8", "<html>"},
      {"quorvex://app", 200, "text/html; charset=utf-8", "<html>"},
      {"quorvex://app/?lang=en#top", 200, "text/html; charset=utf-8", "<html>"},
      {"quorvex://app/index.html", 200, "text/html; charset=utf-8", "<html>"},
      {"quorvex://app/assets/app.js", 200, "text/javascript; charset=utf-8", "js"},
      {"quorvex://app/assets/app.css?v=2", 200, "text/css; charset=utf-8", "css"},
      {"quorvex://app/assets/archivo.woff2", 200, "font/woff2", "font"},
      {"quorvex://app/licenses/archivo-OFL.txt", 200, "text/plain; charset=utf-8", "ofl"},
      {"quorvex://app/mark.png", 200, "image/png", "png"},
      {"quorvex://app/missing.js", 404, "text/plain; charset=utf-8", "not found"},
      {"quorvex://app/assets/", 404, "text/plain; charset=utf-8", "not found"},
      {"quorvex://app/assets", 404, "text/plain; charset=utf-8", "not found"},
      {"quorvex://app/assets/../index.html", 404, "text/plain; charset=utf-8", "not found"},
      {"quorvex://app//index.html", 404, "text/plain; charset=utf-8", "not found"},
      {"quorvex://app/./index.html", 404, "text/plain; charset=utf-8", "not found"},
      {"quorvex://app/assets%2fapp.js", 404, "text/plain; charset=utf-8", "not found"},
      {"quorvex://app/assets\\app.js", 404, "text/plain; charset=utf-8", "not found"},
      {"quorvex://other/index.html", 404, "text/plain; charset=utf-8", "not found"},
      {"quorvex://application/index.html", 404, "text/plain; charset=utf-8", "not found"},
      {"https://app/index.html", 404, "text/plain; charset=utf-8", "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const Response r = Serve(kTree, c.uri);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.mime, c.mime);
    EXPECT_EQ(r.body, c.body);
    // Every answer, a 404 included, carries the policy first and nosniff second; the assertion
    // ends the case before a shorter vector could be indexed.
    ASSERT_GE(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0].first, "Content-Security-Policy");
    EXPECT_EQ(r.headers[0].second, kContentSecurityPolicy);
    EXPECT_EQ(r.headers[1],
              (std::pair<std::string, std::string>{"X-Content-Type-Options", "nosniff"}));
  }
}

TEST(Scheme, PolicyAllowsNoInlineScriptNoEvalAndNoOtherOrigin) {
  const std::string csp(kContentSecurityPolicy);
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
  // This is a substring search, so "*" rejects any wildcard source and "https:" any scheme source,
  // wherever in the policy they appear.
  for (const char* loosening : {"unsafe-inline", "unsafe-eval", "*", "http:", "https:"}) {
    EXPECT_EQ(csp.find(loosening), std::string::npos) << loosening;
  }
}

TEST(Scheme, UnknownTypesAreOpaqueBytes) {
  EXPECT_EQ(MimeType("a.bin"), "application/octet-stream");
  // A name with no dot falls back just like an unknown extension.
  EXPECT_EQ(MimeType("noext"), "application/octet-stream");
  EXPECT_EQ(MimeType("x.svg"), "image/svg+xml");
}

TEST(Scheme, OwnDocuments) {
  for (const char* uri :
       {"quorvex://app/", "quorvex://app", "quorvex://app/x?y", "quorvex://app#z"}) {
    EXPECT_TRUE(IsOwnDocument(uri)) << uri;
  }
  // These are rejected: a longer host, a host with a suffix, another scheme, an empty string, an
  // upper-case scheme (the match is case-sensitive), and userinfo before an @ that would change
  // the real host.
  for (const char* uri : {"quorvex://apps/", "quorvex://app.evil/", "https://quorvex.example/",
                          "about:blank", "", "QUORVEX://app/", "quorvex://app@evil/"}) {
    EXPECT_FALSE(IsOwnDocument(uri)) << uri;
  }
}

TEST(Scheme, TheWebOriginServesTheSameTreeAndNothingElse) {
  const std::string origin(kWebOrigin);
  struct Case {
    std::string uri;
    int status;
    bool own;  // a document of the origin, as far as the bridge and the navigation go
  };
  // The dot-dot case still counts as a document of the origin, since IsOwnDocument looks only at
  // scheme and host while Serve also vets the path; plain http for the same host is another
  // origin.
  for (const Case& c : std::vector<Case>{
           {origin + "/", 200, true},
           {origin + "/assets/app.js?v=1", 200, true},
           {origin, 200, true},
           {origin + "/assets/../index.html", 404, true},
           {"quorvex://app/", 404, false},
           {origin + ".evil.example/index.html", 404, false},
           {origin + "@evil.example/index.html", 404, false},
           {"http://toolkit.app.example/", 404, false},
       }) {
    SCOPED_TRACE(c.uri);
    const Response r = Serve(kTree, c.uri, kWebOrigin);
    EXPECT_EQ(r.status, c.status);
    // at(0) throws instead of reading past the end if a response comes back without headers.
    EXPECT_EQ(r.headers.at(0).second, kContentSecurityPolicy);
    EXPECT_EQ(IsOwnDocument(c.uri, kWebOrigin), c.own);
  }
}

TEST(Scheme, EmbeddedTreeIsSortedAndHasTheEntryDocument) {
  const auto tree = EmbeddedTree();
  ASSERT_FALSE(tree.empty());
  // The comparison is strictly less, so duplicate paths fail as well as misordered ones.
  for (std::size_t i = 1; i < tree.size(); ++i) EXPECT_LT(tree[i - 1].path, tree[i].path);
  const Response index = Serve(tree, "quorvex://app/");
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("<div id=\"app\""), std::string_view::npos);
  // A PNG file starts with one byte followed by the letters PNG, so offsets 1 to 3 show that the
  // image bytes were served as they are.
  EXPECT_EQ(Serve(tree, "quorvex://app/mark.png").body.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace quorvex::shell
