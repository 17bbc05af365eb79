// Whole-screen fixtures: every cell's character and colours, in a text form
// a person can read and write from the screen's description.
//
//   # comment
//   legend: W=15/0 B=1/7 R=132/0     letter = foreground/background; a
//                                    foreground of 128 and up blinks
//   cursor: 1,21                     optional: column,row
//   text:
//   |▄▄▄▄ ... |                      up to 25 rows between bars, each up to
//   colours:                         80 cells; shorter rows are padded with
//   |WWWW ... |                      blanks, or with the first legend letter
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/ScreenModel.h"

// The text of tests/fixtures/<name>.
std::string LoadFixture(const std::string& name);

// Compares every cell and, when the fixture gives one, the cursor.
::testing::AssertionResult ScreenMatches(const Screen& actual, std::string_view fixture);

// The same for what a terminal shows: the foreground and blink of a blank
// cell cannot be seen there, so only its background counts.
::testing::AssertionResult TerminalMatches(const Screen& shown, std::string_view fixture);

// The screen's characters, one UTF-8 line per row, trailing blanks kept.
std::string ScreenRowText(const Screen& screen, int row);

// A character as UTF-8 (the Basic Multilingual Plane: all CP437 needs).
std::string EncodeUtf8(char32_t u);

// Row by row, where two model screens differ (and their cursors and colours
// in effect); empty when they are the same.
std::string ScreenDifferences(const Screen& want, const Screen& have);
