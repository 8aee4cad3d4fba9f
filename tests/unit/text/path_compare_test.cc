/*
 * Checks how two Windows paths relate, and Unicode lower-casing. The first test feeds pairs of
 * paths to path_relation, which compares whole components and ignores case and the direction of
 * slashes. The second calls unicode_lower directly, with letters beyond ASCII, one beyond the BMP,
 * and half a surrogate pair.
 */
#include "text/path_compare.h"

#include <gtest/gtest.h>

#include "text/lower_case.h"
#include "text/utf.h"

namespace nevik::text {
namespace {

TEST(PathCompare, ComponentsDecideEqualInsideOrOutside) {
  constexpr std::u16string_view root = u"C:\\Program Files\\Nevik Privileged";
  struct Case {
    std::u16string_view path;
    std::u16string_view base;
    // Where path lies as seen from base, so the order matters: C:\Program Files against the longer
    // root is outside, although it contains it.
    PathRelation relation;
  };
  using enum PathRelation;
  // Nevik PrivilegedX begins with all of root's text but is outside, as a component must match
  // whole. Single dots and doubled separators drop out.
  const Case cases[] = {
      {root, root, equal},
      {u"c:/program files/nevik privileged/", root, equal},
      {u"C:\\Program Files\\.\\Nevik Privileged\\\\taskmgr-recovery.json", root, inside},
      {u"C:\\Program Files\\Nevik Privileged\\..\\Other", root, inside},  // nothing is resolved
      {u"C:\\Program Files\\Nevik PrivilegedX", root, outside},
      {u"C:\\Program Files", root, outside},
      {u"D:\\Program Files\\Nevik Privileged", root, outside},
      {u"C:Program Files\\Nevik Privileged", root, outside},  // no root separator
      {u"\\\\?\\C:\\Program Files\\Nevik Privileged", root, outside},
      {u"\\\\?\\c:\\program files\\nevik privileged\\x", u"\\\\?\\C:\\Program Files\\Nevik Privileged", inside},
      {u"\\\\SERVER\\Share\\Nevik", u"\\\\server\\share", inside},
      {u"\\\\server\\other\\Nevik", u"\\\\server\\share", outside},
      {u"\\\\?\\UNC\\server\\share\\a", u"\\\\server\\share", outside},
      {u"C:\\\u00C4RGER\\x", u"C:\\\u00E4rger", inside},
      {u"C:\\\u03A3\u0391\u03A3", u"C:\\\u03C3\u03B1\u03C3", equal},
      {u"C:\\\u212Aey", u"C:\\key", equal},            // KELVIN SIGN lowers to k
      {u"C:\\\u0130", u"C:\\i\u0307", equal},           // one code point, two in lower case
      {u"C:\\I", u"C:\\\u0131", outside},               // dotless i is another letter
      {u"C:\\\u00E4", u"C:\\a\u0308", outside},         // no normalisation
      {u"C:\\\u0100", u"C:\\\u0101", equal},           // A-macron; its lower case, next to it, stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_relation(c.path, c.base), c.relation)
        << to_utf8(c.path) << " against " << to_utf8(c.base);
  }
}

// U+10400 is the pair D801 DC00 and lowers to D801 DC28, so units cannot be lowered one by one.
TEST(PathCompare, LowerCaseCoversEveryPlaneAndKeepsLoneSurrogates) {
  EXPECT_EQ(unicode_lower(u"ABC\u00DE\u0178\u1E9E\u2160"), u"abc\u00FE\u00FF\u00DF\u2170");
  // DESERET CAPITAL LETTER LONG I, outside the BMP.
  EXPECT_EQ(unicode_lower(u"\U00010400"), u"\U00010428");
  const std::u16string lone{u'A', char16_t{0xD800}, u'B'};
  EXPECT_EQ(unicode_lower(lone), (std::u16string{u'a', char16_t{0xD800}, u'b'}));
}

}  // namespace
}  // namespace nevik::text
