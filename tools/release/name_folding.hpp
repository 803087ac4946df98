#pragma once

// File names as a Mac's case- and normalisation-insensitive volume compares them.

#include <string>
#include <string_view>

namespace release {

// A key under which two file names are equal when a Mac's case-insensitive,
// normalisation-insensitive volume would take them for one file: the
// canonical decomposition of the name, case-folded and decomposed again
// ("Café" written with U+00E9 and "CAFE" + U+0301 both give "cafe" + U+0301).
//
// Covered: the Basic Multilingual Plane (U+0000-U+FFFF) as Unicode 14.0
// defines it: full canonical decompositions (Hangul syllables included),
// canonical ordering of combining marks, simple case folding (no Turkic
// dotted and dotless i, no one-to-many foldings such as "ß" to "ss").
// Characters above U+FFFF, and those the Unicode version does not assign,
// are kept as they are, so names that differ there compare byte-wise.
//
// `name` should be valid UTF-8; a byte that starts no well-formed sequence
// stays distinct from every character.
std::u32string folded_name_key(std::string_view name);

}  // namespace release
