/*
 * Checks folded_name_key against pairs of names, whose keys must be equal exactly when a Mac would
 * store the two names as one file. The equal pairs cover ASCII case, composed against decomposed
 * accents, signs such as Kelvin and Ohm, simple case folds, combining marks reordered by class,
 * and Hangul syllables against their jamo. The unequal pairs cover one-to-many and Turkic folds,
 * dropped accents, swapped marks of one class, names above U+FFFF, stray bytes and spaces.
 */
#include "release/name_folding.hpp"

#include <gtest/gtest.h>

namespace release {
namespace {

TEST(FoldedNameKey, EqualExactlyForNamesAMacTakesForOneFile) {
    // `why` is printed when a case fails, so the message names the rule that broke.
    struct Case {
        const char* a;
        const char* b;
        bool one_file;
        const char* why;
    };
    const Case cases[] = {
        {"README.txt", "Readme.TXT", true, "ASCII case"},
        {"Caf\u00E9.cube", "Cafe\u0301.cube", true, "composed and decomposed e acute"},
        {"CAF\u00C9.cube", "cafe\u0301.cube", true, "case and normalisation at once"},
        {"\u00C5ngstr\u00F6m", "\u212Bngstro\u0308m", true, "Angstrom sign decomposes to A with ring"},
        {"\u212A", "k", true, "Kelvin sign"},
        {"\u2126", "\u03C9", true, "Ohm sign and small omega"},
        {"\u1E9E", "\u00DF", true, "capital sharp s folds simply to sharp s"},
        {"\u13A0", "\uAB70", true, "Cherokee folds to the capital letters"},
        {"\u1F88", "\u1F00\u03B9", true, "Greek with ypogegrammeni folds to iota"},
        // The mark U+0345 sorts after U+0313 and then folds to a base letter,
        // so folding must come after ordering the marks.
        {"\u03B1\u0345\u0313", "\u1F00\u03B9", true, "ypogegrammeni written before the breathing"},
        {"a\u0323\u0301", "a\u0301\u0323", true, "marks of different classes in either order"},
        {"\uD55C", "\u1112\u1161\u11AB", true, "Hangul syllable and its jamo"},
        {"\uAC00", "\u1100\u1161", true, "Hangul syllable without a trailing consonant"},
        {"a\u0301\u0300", "a\u0300\u0301", false, "marks of one class keep their order"},
        {"stra\u00DFe", "STRASSE", false, "no one-to-many folding"},
        {"\u0130", "i", false, "no Turkic folding of dotted capital I"},
        {"\u0131", "i", false, "dotless i stays itself"},
        {"\u00E9", "e", false, "an accent is not dropped"},
        {"\U00010400", "\U00010428", false, "above U+FFFF names compare byte-wise"},
        {"\xE9", "\u00E9", false, "a stray byte is no letter"},
        {"a b", "ab", false, "spaces count"},
    };
    // Only the equality of two keys is compared, never the form of a key.
    for (const auto& c : cases) {
        EXPECT_EQ(folded_name_key(c.a) == folded_name_key(c.b), c.one_file) << c.why;
    }
}

}  // namespace
}  // namespace release
