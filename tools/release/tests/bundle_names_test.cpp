/*
 * Tests BundleNames and printable_path from tables of cases, comparing exact messages. BundleNames
 * takes bundle entries one at a time and refuses Finder litter, names that are not UTF-8, and
 * names a Mac would store as one file. printable_path escapes the bytes that would break a line of
 * output.
 */
#include "release/bundle_names.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace release {
namespace {

// Adds the entries in order; the refusal of the last one, or "" when all pass.
std::string refusal_of(const std::vector<std::string>& entries) {
    BundleNames names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto added = names.add(entries[i]);
        // A refusal before the last entry gets a prefix, so it can never equal an expected message
        // and the case fails visibly.
        if (!added) return i + 1 == entries.size() ? added.error().message() : "refused early: " + added.error().message();
    }
    return "";
}

TEST(BundleNames, RefusesFinderLitterBadNamesAndNamesThatWouldBeOneFile) {
    struct Case {
        std::vector<std::string> entries;
        std::string refusal;
    };
    // Where two names collide, the expected message lists them in byte order (README before
    // Readme, MacOS before macos), whichever was added first.
    const Case cases[] = {
        {{"Contents", "Contents/Info.plist", "Contents/MacOS"}, ""},
        {{"Contents", "Contents/._Info.plist"},
         "Contents/._Info.plist is an AppleDouble file (._*) of Finder metadata, not part of the application; "
         "remove it before publishing"},
        {{"._Contents"},
         "._Contents is an AppleDouble file (._*) of Finder metadata, not part of the application; "
         "remove it before publishing"},
        {{"Contents", "Contents/_.plist", "Contents/.Info.plist", "Contents/a._b"}, ""},
        {{"Contents", "Contents/.DS_Store"},
         "Contents/.DS_Store holds Finder view settings, not part of the application; remove it before publishing"},
        {{"Contents", "Contents/caf\xE9.txt"},
         "Contents/caf\\xE9.txt: the name is not valid UTF-8, which a Mac cannot store as it is"},
        {{"Contents", "Contents/Readme", "Contents/README"},
         "Contents/README and Contents/Readme would be one file on a Mac: their names differ only in case or in "
         "Unicode normalisation"},
        {{"Contents", "Contents/Caf\u00E9", "Contents/Cafe\u0301"},
         "Contents/Cafe\u0301 and Contents/Caf\u00E9 would be one file on a Mac: their names differ only in case or "
         "in Unicode normalisation"},
        // One name in two folders, and two folders whose names differ only in case at different depths.
        {{"A", "A/x", "B", "B/X", "A/b", "A/b/x"}, ""},
        {{"Contents", "Contents/MacOS", "Contents/macos"},
         "Contents/MacOS and Contents/macos would be one file on a Mac: their names differ only in case or in "
         "Unicode normalisation"},
    };
    // Streams the case's last entry, the one expected to be refused, so a failure shows which case
    // it was.
    for (const auto& c : cases) EXPECT_EQ(refusal_of(c.entries), c.refusal) << c.entries.back();
}

TEST(PrintablePath, EscapesWhatWouldBreakTheLine) {
    struct Case {
        std::string path;
        std::string shown;
    };
    // Valid UTF-8 passes unchanged; control characters, DEL and bytes that do not form UTF-8
    // become \xNN with two upper-case hex digits.
    const Case cases[] = {
        {"Contents/Caf\u00E9 cr\u00E8me.cube", "Contents/Caf\u00E9 cr\u00E8me.cube"},
        {"a\nb\tc\x7F", "a\\x0Ab\\x09c\\x7F"},
        {"caf\xC3", "caf\\xC3"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // an encoded surrogate is not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(printable_path(c.path), c.shown) << c.shown;
}

}  // namespace
}  // namespace release
