// The policies and the policy header builder.
#include "quorel/context/csp.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorel::context {
namespace {

// Pins the text of the two policies and checks how policy_header turns a policy and a list of
// hashes into a header value. The constants are compared with full literals, so an edit to either
// policy has to be repeated here. The builder tests then go from the real release policy to small
// inputs that isolate one rule each.
TEST(Policy, ReleaseAndDevelopmentPoliciesByteForByte) {
  EXPECT_EQ(RELEASE_POLICY,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "img-src 'self' data: blob:; media-src *; script-src 'self' 'unsafe-inline' "
            "'unsafe-eval' 'wasm-unsafe-eval'; connect-src * ws: wss:; worker-src 'self' blob: "
            "data:; object-src 'none';");
  EXPECT_EQ(RELEASE_POLICY.size(), 259u);
  EXPECT_EQ(DEVELOPMENT_POLICY,
            "default-src 'self'; media-src *; script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
            "connect-src * ws: wss:;");
  EXPECT_EQ(DEVELOPMENT_POLICY.size(), 105u);
}

TEST(PolicyHeader, AppendsScriptHashesAfterTheSources) {
  const std::vector<CspHash> hashes{{CspHash::Kind::Script, "'sha256-one'"},
                                    {CspHash::Kind::Script, "'sha256-two'"},
                                    {CspHash::Kind::Script, "'sha256-page'"}};
  // The hashes follow the last existing script-src source in the order they were given, and the
  // directives keep their order. The semicolon that ends RELEASE_POLICY is absent from the header.
  EXPECT_EQ(policy_header(RELEASE_POLICY, hashes),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "img-src 'self' data: blob:; media-src *; script-src 'self' 'unsafe-inline' "
            "'unsafe-eval' 'wasm-unsafe-eval' 'sha256-one' 'sha256-two' 'sha256-page'; "
            "connect-src * ws: wss:; worker-src 'self' blob: data:; object-src 'none'");
}

TEST(PolicyHeader, Normalises) {
  struct Case {
    std::string_view policy;
    std::vector<CspHash> hashes;
    std::string_view header;
  };
  // The first case shows that an empty directive between two semicolons disappears and that
  // script-src does not gain 'self' when there is no hash to add. In the third case default-src
  // 'none' stays as it is, and the new script-src is appended after it with 'self' in front of the
  // hash.
  const Case cases[] = {
      // No hashes: only the separators and blanks change.
      {"  default-src   'self' ;;script-src 'unsafe-eval';",
       {},
       "default-src 'self'; script-src 'unsafe-eval'"},
      // "'self'" goes first when hashes are added and it is missing.
      {"script-src 'unsafe-eval'",
       {{CspHash::Kind::Script, "'sha256-x'"}},
       "script-src 'self' 'unsafe-eval' 'sha256-x'"},
      // A policy without script-src gets one.
      {"default-src 'none'",
       {{CspHash::Kind::Script, "'sha256-x'"}},
       "default-src 'none'; script-src 'self' 'sha256-x'"},
      // Style hashes go to style-src, script hashes to script-src.
      {"style-src 'self'; script-src 'self'",
       {{CspHash::Kind::Style, "'sha256-s'"}, {CspHash::Kind::Script, "'sha256-j'"}},
       "style-src 'self' 'sha256-s'; script-src 'self' 'sha256-j'"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    // Names the policy in a failure message, since all cases share one expectation line.
    SCOPED_TRACE(std::string(c.policy));
    EXPECT_EQ(policy_header(c.policy, c.hashes), c.header);
  }
}

}  // namespace
}  // namespace quorel::context
