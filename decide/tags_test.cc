#include "decide/tags.h"

#include <gtest/gtest.h>

#include <string>

#include "decide/testdata.h"

namespace fenu::decide {
namespace {

using fixtures::error_of;
using fixtures::fixture;

// A ref names a tag only where refs/tags/REF is one as written: a
// revision expression, a branch or a commit id names none.
TEST(TagOfRef, ATagAsWrittenInAnyOfItsForms) {
  const std::string tags = fixture("tags.txt");
  const struct {
    const char* ref;
    const char* tag;
  } rows[] = {
      {"v2.2.17", "v2.2.17"},
      {"tags/v2.2.17", "v2.2.17"},
      {"refs/tags/v2.2.17", "v2.2.17"},
      {"V2.2.18", "V2.2.18"},
      {"tags/V2.2.18", "V2.2.18"},
      {"debian/1%2.2.15-3", "debian/1%2.2.15-3"},
      {"upstream/2.2.17.#", "upstream/2.2.17.#"},
      // Revision expressions git resolves from a tag, but no tag.
      {"2.2.19~1", ""},
      {"2.2.19~1~0", ""},
      {"v2.2.16^0", ""},
      {"v2.2.16^{commit}", ""},
      // No tag of that name, in any letter case but its own.
      {"v2.2.18", ""},
      {"main", ""},
      {"heads/v2.2.17", ""},
      {"refs/heads/v2.2.17", ""},
      {"0123456789abcdef0123456789abcdef01234567", ""},
      {"", ""},
      {"tags/", ""},
  };
  for (const auto& row : rows) {
    auto tag = tag_of_ref(row.ref, tags, "tags.txt");
    ASSERT_TRUE(tag) << row.ref << ": " << tag.error().message;
    EXPECT_EQ(*tag, row.tag) << row.ref;
  }
  EXPECT_EQ(tag_of_ref("v2.2.17", "", "none").value(), "");
}

TEST(TagOfRef, NamesTheLineOfWhatIsNoTagsRef) {
  EXPECT_EQ(error_of(tag_of_ref("v1", fixture("tags-with-a-branch.txt"), "T")),
            "T, line 2: not the ref of a tag (refs/tags/NAME): refs/heads/main");
  EXPECT_EQ(error_of(tag_of_ref("v1", fixture("tags-with-a-blank-line.txt"), "T")),
            "T, line 2: not the ref of a tag (refs/tags/NAME): ");
}

// The manual's example tag, in the form the repository's own tags take.
TEST(ManualTag, InTheFormOfTheRepositorysTags) {
  const std::string tags = fixture("tags.txt");
  const std::string v_most = "refs/tags/v1.0\nrefs/tags/v1.1\nrefs/tags/1.2\nrefs/tags/latest\n";
  const std::string bare_most = "refs/tags/1.0\nrefs/tags/1.1\nrefs/tags/v1.2\nrefs/tags/vendor\n";
  const std::string even = "refs/tags/v1.0\nrefs/tags/1.1\n";
  const struct {
    const char* why;
    std::string version, tag, tag_version, tag_list, manual;
  } rows[] = {
      {"the tag given, naming the version", "2.2.17", "fenu-2.2.17", "2.2.17", tags, "fenu-2.2.17"},
      {"the tag given names another: the repository's of this one", "2.2.17", "v2.2.16", "2.2.16",
       tags, "2.2.17"},
      {"a bare tag before a v tag of the same version", "2.2.17", "", "", tags, "2.2.17"},
      {"v", "2.2.16", "", "", tags, "v2.2.16"},
      {"V", "2.2.18", "", "", tags, "V2.2.18"},
      {"NAME-VERSION", "2.2.21", "", "", "refs/tags/fenu-2.2.21\n", "fenu-2.2.21"},
      {"NAME_VERSION is not a form the example takes", "2.2.21", "", "",
       "refs/tags/fenu_2.2.21\nrefs/tags/v2.2.20\n", "v2.2.21"},
      {"no tag of the version, most with v", "2.0", "", "", v_most, "v2.0"},
      {"no tag of the version, most bare (vendor is no version)", "2.0", "", "", bare_most, "2.0"},
      {"as many of each: bare", "2.0", "", "", even, "2.0"},
      {"no repository of the tree's own", "2.0", "", "", "", "2.0"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(manual_tag(row.version, "fenu", row.tag, row.tag_version, row.tag_list, "T").value(),
              row.manual)
        << row.why;
  }
  EXPECT_EQ(error_of(manual_tag("1", "fenu", "", "", fixture("tags-with-a-branch.txt"), "T")),
            "T, line 2: not the ref of a tag (refs/tags/NAME): refs/heads/main");
}

TEST(Dep14, EncodingUndone) {
  const struct {
    const char* tag;
    const char* version;
  } rows[] = {
      {"1%2.2.15-3", "1:2.2.15-3"},
      {"2.2.16_rc1-1", "2.2.16~rc1-1"},
      {"2.2.17.#", "2.2.17."},
      {"1.2.#.3", "1.2..3"},
      {"2.2.18.#lock", "2.2.18.lock"},
      {"2.2#16", "2.2#16"},  // a # after no dot is DEP-14's no more than the version's
      {"2.2.16", "2.2.16"},
  };
  for (const auto& row : rows) EXPECT_EQ(dep14_decoded(row.tag), row.version) << row.tag;
}

// Every form a tag reads as a version in, and the order they are tried in.
TEST(TagVersion, EachForm) {
  const struct {
    const char* tag;
    std::vector<std::string> names;  // the product's, the changelog's source package
    const char* version;
  } rows[] = {
      {"2.2.17", {"fenu", "fenu"}, "2.2.17"},
      {"v2.2.17", {"fenu", "fenu"}, "2.2.17"},
      {"V2.2.17", {"fenu", "fenu"}, "2.2.17"},
      {"fenu-2.2.17", {"fenu", "fenu"}, "2.2.17"},
      {"fenu_2.2.17", {"fenu", "fenu"}, "2.2.17"},
      {"acme_2.2.17", {"acme", "fenu"}, "2.2.17"},
      {"acme-2.2.17", {"acme", "fenu"}, "2.2.17"},
      // The changelog's source package, whatever the product is called.
      {"fenu-2.2.17", {"acme", "fenu"}, "2.2.17"},
      {"fenu_2.2.17", {"acme", "fenu"}, "2.2.17"},
      {"matrix-synapse-py3_1.98.0", {"matrix-synapse-py3", ""}, "1.98.0"},
      // A name's prefix before the tag itself: 7zip-2.2.20 reads as a
      // version as it stands too.
      {"7zip-2.2.20", {"7zip", ""}, "2.2.20"},
      {"7zip-2.2.20", {"acme", "7zip"}, "2.2.20"},
      {"7zip-2.2.20", {"acme", ""}, "7zip-2.2.20"},
      // Debian's DEP-14: debian/ gives the upstream part.
      {"debian/2.2.16-1", {"fenu", "fenu"}, "2.2.16"},
      {"debian/1%2.2.15-3", {"fenu", "fenu"}, "2.2.15"},
      {"debian/2.2.16_rc1-1", {"fenu", "fenu"}, "2.2.16~rc1"},
      {"debian/2.2.16", {"fenu", "fenu"}, "2.2.16"},
      {"upstream/2.2.16_rc1", {"fenu", "fenu"}, "2.2.16~rc1"},
      {"upstream/2.2.17.#", {"fenu", "fenu"}, "2.2.17."},
      // What reads as none.
      {"release-candidate", {"fenu", "fenu"}, ""},
      {"acme-2.2.17", {"fenu", "fenu"}, ""},
      {"fenu2.2.17", {"fenu", "fenu"}, ""},
      {"vv2.2.17", {"fenu", "fenu"}, ""},
      {"v", {"fenu", "fenu"}, ""},
      {"fenu-", {"fenu", "fenu"}, ""},
      {"debian/a%2.2.16-1", {"fenu", "fenu"}, ""},
      {"debian/", {"fenu", "fenu"}, ""},
      {"upstream/1%2.2.16", {"fenu", "fenu"}, ""},
      {"ubuntu/2.2.16-1", {"fenu", "fenu"}, ""},
      {"2.2.16\r", {"fenu", "fenu"}, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(tag_version(row.tag, row.names), row.version)
        << row.tag << " with " << row.names[0] << ", " << row.names[1];
  }
}

}  // namespace
}  // namespace fenu::decide
