// The code text field in a headless ImGui context: keys, typing, mouse, clipboard, stored
// state, layout with and without wrapping, and drawing only what is in view.
#include "toolkit/text_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"
#include "test_support/fixed_glyphs.h"
#include "test_support/headless.h"
#include "test_support/marked_text.h"
#include "test_support/ropes.h"
#include "textbuf/text.h"
#include "toolkit/input.h"

namespace toolkit::text_field {
namespace {

using test_support::Button;
using test_support::Headless;
using test_support::Modifiers;

using test_support::FixedGlyphs;
using test_support::glyph_texture;

const ImVec2 cell_size = test_support::glyph_cell;

// A window filling the display's top left corner with one field in it. The field shows a rope
// of `text` (made by `make_rope`, if set, when a test sets another text), or `text` itself
// through the string overload.
struct Field {
  std::string text;
  bool through_string = false;
  std::function<textbuf::Text(const std::string&)> make_rope;
  textbuf::Text rope;
  std::uint64_t version = 1;
  Options options;
  ImVec2 window{420, 200};
  // Two cells for kana, ideographs and emoji; each glyph carries its character in its texture
  // coordinates, so a test reads the screen back from the draw lists.
  FixedGlyphs glyphs{test_support::Wide::EastAsianAndEmoji, test_support::Ink::Code};
  Result result;
  ImGuiID id = 0;
  // Runs in the window before the field, as the editor's own commands would.
  std::function<void()> before;
  // Runs after the field, in the same window.
  std::function<void()> after;

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(window);
    ImGui::Begin("Editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    if (before) {
      before();
    }
    id = ImGui::GetID("field");
    options.version = version;
    if (through_string) {
      result = show(id, text, glyphs, options);
    } else {
      if (rope.size() != text.size() || rope.to_string() != text) {
        rope = make_rope ? make_rope(text) : textbuf::Text(text);
      }
      result = show(id, rope, glyphs, options);
      text = rope.to_string();
    }
    if (result.changed) {
      ++version;
    }
    if (after) {
      after();
    }
    ImGui::End();
  }
  auto drawer() {
    return [this] { draw(); };
  }
  // The middle of the left half of a position's cell: a click there lands before it.
  ImVec2 point(std::size_t position) const {
    const ImRect cell = result.laid_out.screen_rect(position);
    return ImVec2(cell.Min.x + 2, cell.Min.y + cell_size.y / 2);
  }
};

// Shows the field once, then gives it focus with the selection given.
void start(Headless& gui, Field& field, Selection selection = {}) {
  // The first frame is needed for field.id, which the next two calls use, and the second frame
  // then applies both. A failed ASSERT leaves this function but not the test that called it.
  gui.frame(field.drawer());
  set_selection(field.id, selection);
  request_focus(field.id);
  gui.frame(field.drawer());
  ASSERT_TRUE(field.result.focused);
}

// The lead byte carries the high bits and each further byte six more. For é, U+00E9, the second
// branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. For 日, U+65E5, the third gives E6 97 A5.
std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

struct DrawnGlyph {
  char32_t c;
  int row;
  int column;
  ImU32 colour;
};

// The glyphs the last frame drew through the glyph texture, by cell of the text area.
std::vector<DrawnGlyph> drawn_glyphs(const Headless& gui, const Field& field) {
  std::vector<DrawnGlyph> glyphs;
  // Cells are counted from the text area of the field's last result, so the draw data must come
  // from that same frame.
  const ImVec2 origin = field.result.text_area.Min;
  const ImDrawData& data = *gui.draw_data();
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawCmd& command : list.CmdBuffer) {
      if (command.TextureId != glyph_texture) {
        continue;
      }
      // Six indices, two triangles, are taken as one glyph, and the first vertex stands for its
      // top left corner. A corner 24 pixels right of the origin and 16 below it gives row 1,
      // column 3.
      for (unsigned i = 0; i + 5 < command.ElemCount; i += 6) {
        const ImDrawIdx index = list.IdxBuffer[static_cast<int>(command.IdxOffset + i)];
        // Indices count from the command's own vertex offset, which has to be added when a draw
        // list holds more than one vertex range.
        const ImDrawVert& corner = list.VtxBuffer[static_cast<int>(command.VtxOffset + index)];
        // Both corners of a quad have the character as their u coordinate, so it reads the same
        // from whichever vertex is taken.
        glyphs.push_back(DrawnGlyph{static_cast<char32_t>(corner.uv.x),
                                    static_cast<int>((corner.pos.y - origin.y) / cell_size.y),
                                    static_cast<int>((corner.pos.x - origin.x) / cell_size.x),
                                    corner.col});
      }
    }
  }
  return glyphs;
}

// The text area as rows of text, blanks where nothing was drawn.
std::vector<std::string> screen(const Headless& gui, const Field& field) {
  // The ordered maps sort glyphs by row and column, so the order of drawing does not matter,
  // except that the later of two glyphs in one cell replaces the earlier.
  std::map<int, std::map<int, char32_t>> cells;
  for (const DrawnGlyph& glyph : drawn_glyphs(gui, field)) {
    cells[glyph.row][glyph.column] = glyph.c;
  }
  // Rows without glyphs above the last drawn one become empty strings, and rows below it are left
  // out. With nothing drawn the result is empty, so a caller that reads row 0 needs at least one
  // glyph.
  std::vector<std::string> rows(
      cells.empty() ? 0 : static_cast<std::size_t>(cells.rbegin()->first) + 1);
  for (const auto& [row, columns] : cells) {
    int next = 0;
    for (const auto& [column, c] : columns) {
      // Cells skipped between two glyphs become blanks: in "ab\tc" the c stands at column 4 while
      // next is 2, so two are added. The maximum keeps a negative gap from turning into a huge
      // count.
      rows[static_cast<std::size_t>(row)].append(
          static_cast<std::size_t>(std::max(column - next, 0)), ' ');
      rows[static_cast<std::size_t>(row)] += utf8_of(c);
      next = column + (c >= 0x3000 ? 2 : 1);
    }
  }
  return rows;
}

// Text with the caret written as "|" and, when something is selected, the anchor as "^".
struct Marked {
  std::string text;
  Selection selection;
};

Marked parse(std::string_view marked) {
  test_support::MarkedText parsed = test_support::parse_marked(marked);
  // Selection takes the caret first and the anchor second, the order used for the literals in
  // these tests as well.
  return {std::move(parsed.text), Selection{parsed.caret, parsed.anchor}};
}

std::string mark(std::string_view text, Selection selection) {
  std::string result;
  std::size_t chars = 0;
  // Called before each character and once more at the end, so a caret after the last character is
  // written too. For "abc" with caret 2 and anchor 1 the result is "a^b|c". An empty selection
  // gets no anchor mark.
  const auto markers = [&] {
    if (chars == selection.anchor && !selection.empty()) {
      result += '^';
    }
    if (chars == selection.caret) {
      result += '|';
    }
  };
  for (const char byte : text) {
    // Continuation bytes are copied without a look at the markers, so no mark can split a
    // character and positions count characters rather than bytes.
    if ((static_cast<unsigned char>(byte) & 0xC0U) != 0x80U) {
      markers();
      ++chars;
    }
    result += byte;
  }
  markers();
  return result;
}

struct Press {
  SDL_Scancode key;
  Modifiers modifiers = {};
};

constexpr Modifiers shift{.shift = true};
constexpr Modifiers ctrl{.ctrl = true};
constexpr Modifiers ctrl_shift{.ctrl = true, .shift = true};

// No frame is drawn here, so the field handles the keys in the frames that the caller runs
// afterwards.
void press(Headless& gui, const std::vector<Press>& presses) {
  for (const Press& p : presses) {
    gui.key(p.key, p.modifiers);
  }
}

// A marked text, keys pressed in a field showing it, and the marked text they leave.
struct KeyCase {
  const char* before;
  std::vector<Press> keys;
  const char* after;
};

void check_keys(std::span<const KeyCase> cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.before);
    // A new context and field for each case keep the focus, selection and stored state of one case
    // out of the next.
    Headless gui;
    Field field;
    const Marked before = parse(c.before);
    field.text = before.text;
    start(gui, field, before.selection);
    press(gui, c.keys);
    gui.settle(field.drawer());
    EXPECT_EQ(mark(field.text, field.result.selection), c.after);
  }
}

TEST(TextField, KeysMoveSelectAndEdit) {
  // With a selection, a plain Left or Right goes to its near or far end instead of moving one
  // character. Up and Down keep the column they set out from, so two Ups through the short "ab"
  // land at column 4 again, and on the first or last row they go to the text's start or end.
  // Columns count cells: after "\tx" the caret is at column 5, hence "abcde|fgh". Word moves stop
  // at line ends. Backspace takes one code point, so it removes the accent and leaves the e.
  const KeyCase cases[] = {
      {"ab|c", {{SDL_SCANCODE_LEFT}}, "a|bc"},
      {"|abc", {{SDL_SCANCODE_LEFT}}, "|abc"},
      {"abc|", {{SDL_SCANCODE_RIGHT}}, "abc|"},
      {"a^bc|", {{SDL_SCANCODE_LEFT}}, "a|bc"},
      {"a|bc^", {{SDL_SCANCODE_RIGHT}}, "abc|"},
      {"ab|c", {{SDL_SCANCODE_LEFT, shift}, {SDL_SCANCODE_LEFT, shift}}, "|ab^c"},
      {"foo bar|", {{SDL_SCANCODE_LEFT, ctrl}}, "foo |bar"},
      {"foo.bar|", {{SDL_SCANCODE_LEFT, ctrl}, {SDL_SCANCODE_LEFT, ctrl}}, "|foo.bar"},
      {"|foo  bar", {{SDL_SCANCODE_RIGHT, ctrl}}, "foo|  bar"},
      {"foo|  bar", {{SDL_SCANCODE_RIGHT, ctrl}}, "foo  bar|"},
      {"ab\n|cd", {{SDL_SCANCODE_LEFT, ctrl}}, "ab|\ncd"},
      {"ab|\n\ncd", {{SDL_SCANCODE_RIGHT, ctrl}}, "ab\n|\ncd"},
      {"é日😀|x", {{SDL_SCANCODE_LEFT, ctrl}}, "|é日😀x"},
      {"a|b cd", {{SDL_SCANCODE_RIGHT, ctrl_shift}}, "a^b| cd"},
      {"abcd\nab\nabcd|", {{SDL_SCANCODE_UP}}, "abcd\nab|\nabcd"},
      {"abcd\nab\nabcd|", {{SDL_SCANCODE_UP}, {SDL_SCANCODE_UP}}, "abcd|\nab\nabcd"},
      {"ab|c\nxyz", {{SDL_SCANCODE_DOWN}}, "abc\nxy|z"},
      {"ab|c", {{SDL_SCANCODE_UP}}, "|abc"},
      {"ab|c", {{SDL_SCANCODE_DOWN}}, "abc|"},
      {"a|b\nc", {{SDL_SCANCODE_DOWN, shift}}, "a^b\nc|"},
      {"\tx|\nabcdefgh", {{SDL_SCANCODE_DOWN}}, "\tx\nabcde|fgh"},
      {"ab\ncd|e", {{SDL_SCANCODE_HOME}}, "ab\n|cde"},
      {"ab\nc|de", {{SDL_SCANCODE_END}}, "ab\ncde|"},
      {"ab\nc|d", {{SDL_SCANCODE_HOME, shift}}, "ab\n|c^d"},
      {"a|b\ncd", {{SDL_SCANCODE_END, ctrl}}, "ab\ncd|"},
      {"ab\nc|d", {{SDL_SCANCODE_HOME, ctrl}}, "|ab\ncd"},
      {"ab\nc|d", {{SDL_SCANCODE_HOME, ctrl_shift}}, "|ab\nc^d"},
      {"ab|c", {{SDL_SCANCODE_BACKSPACE}}, "a|c"},
      {"|abc", {{SDL_SCANCODE_BACKSPACE}}, "|abc"},
      {"ab|c", {{SDL_SCANCODE_DELETE}}, "ab|"},
      {"abc|", {{SDL_SCANCODE_DELETE}}, "abc|"},
      {"a^bc|", {{SDL_SCANCODE_BACKSPACE}}, "a|"},
      {"a|bc^d", {{SDL_SCANCODE_DELETE}}, "a|d"},
      {"foo bar|", {{SDL_SCANCODE_BACKSPACE, ctrl}}, "foo |"},
      {"|foo bar", {{SDL_SCANCODE_DELETE, ctrl}}, "| bar"},
      {"ab\n|cd", {{SDL_SCANCODE_BACKSPACE, ctrl}}, "ab|cd"},
      {"x😀|y", {{SDL_SCANCODE_BACKSPACE}}, "x|y"},
      {"e\u0301|x", {{SDL_SCANCODE_BACKSPACE}}, "e|x"},
      {"ab|c", {{SDL_SCANCODE_A, ctrl}}, "^abc|"},
      {"ab|c", {{SDL_SCANCODE_RETURN}}, "ab\n|c"},
      {"a^b|c", {{SDL_SCANCODE_TAB}}, "a\t|c"},
  };
  check_keys(cases);
}

// A carriage return directly before a line feed is part of the line break: the caret never
// rests between the two, and a lone carriage return is an ordinary character.
TEST(TextField, CarriageReturnBeforeLineFeedBelongsToTheLineBreak) {
  // Return inserts the kind of line break the text already uses: "\r\n" in the two texts that have
  // it, "\n" in the others. In "a\r\r\n|b" just the second carriage return belongs to the break,
  // so Backspace leaves the first one standing.
  const KeyCase cases[] = {
      {"ab|\r\ncd", {{SDL_SCANCODE_RIGHT}}, "ab\r\n|cd"},
      {"ab\r\n|cd", {{SDL_SCANCODE_LEFT}}, "ab|\r\ncd"},
      {"ab|\r\ncd", {{SDL_SCANCODE_RIGHT, shift}}, "ab^\r\n|cd"},
      {"ab\r\n|cd", {{SDL_SCANCODE_LEFT, shift}}, "ab|\r\n^cd"},
      {"a|b\r\ncd", {{SDL_SCANCODE_END}}, "ab|\r\ncd"},
      {"ab\r\nc|d", {{SDL_SCANCODE_HOME}}, "ab\r\n|cd"},
      {"abcd\r\nab\r\nabc|d", {{SDL_SCANCODE_UP}}, "abcd\r\nab|\r\nabcd"},
      {"abc|d\r\nab\r\nx", {{SDL_SCANCODE_DOWN}}, "abcd\r\nab|\r\nx"},
      {"ab|\r\ncd", {{SDL_SCANCODE_RIGHT, ctrl}}, "ab\r\n|cd"},
      {"ab|  \r\ncd", {{SDL_SCANCODE_RIGHT, ctrl}}, "ab  |\r\ncd"},
      {"ab\r\n|cd", {{SDL_SCANCODE_LEFT, ctrl}}, "ab|\r\ncd"},
      {"ab\r\n\r\n|cd", {{SDL_SCANCODE_LEFT, ctrl}, {SDL_SCANCODE_LEFT, ctrl}}, "ab|\r\n\r\ncd"},
      {"ab\r\n|cd", {{SDL_SCANCODE_BACKSPACE}}, "ab|cd"},
      {"ab|\r\ncd", {{SDL_SCANCODE_DELETE}}, "ab|cd"},
      {"ab\r\n|cd", {{SDL_SCANCODE_BACKSPACE, ctrl}}, "ab|cd"},
      {"ab|\r\ncd", {{SDL_SCANCODE_DELETE, ctrl}}, "ab|cd"},
      {"  ab|c\r\nd", {{SDL_SCANCODE_RETURN}}, "  ab\r\n|c\r\nd"},
      {"a\r\nb|", {{SDL_SCANCODE_RETURN}}, "a\r\nb\r\n|"},
      {"ab|c\nd", {{SDL_SCANCODE_RETURN}}, "ab\n|c\nd"},
      // A lone carriage return stays a character of its own.
      {"a|\rb", {{SDL_SCANCODE_RIGHT}}, "a\r|b"},
      {"a\r|b", {{SDL_SCANCODE_BACKSPACE}}, "a|b"},
      {"a|\rb\ncd", {{SDL_SCANCODE_END}}, "a\rb|\ncd"},
      {"a\r\r\n|b", {{SDL_SCANCODE_BACKSPACE}}, "a\r|b"},
      {"a\r|\r\nb", {{SDL_SCANCODE_DELETE}}, "a\r|b"},
  };
  check_keys(cases);
}

TEST(TextField, CaretPlacedInsideALineBreakMovesOutOfIt) {
  struct Case {
    Selection given;
    const char* after;
  };
  // Position 3 lies between the carriage return and the line feed. With nothing selected the caret
  // goes back to 2. An end of a selection moves away from the other end, so that the whole break
  // is covered: {3, 0} becomes {4, 0}, and {3, 5} becomes {2, 5}.
  const Case cases[] = {
      {Selection{3, 3}, "ab|\r\ncd"},
      {Selection{3, 0}, "^ab\r\n|cd"},
      {Selection{3, 5}, "ab|\r\nc^d"},
      {Selection{2, 3}, "ab|\r\n^cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    Headless gui;
    Field field;
    field.text = "ab\r\ncd";
    start(gui, field, c.given);
    EXPECT_EQ(mark(field.text, field.result.selection), c.after);
    // Typing lands where the caret shows, never between the two.
    gui.type("x");
    gui.settle(field.drawer());
    EXPECT_EQ(field.text.find("\rx"), std::string::npos) << field.text;
  }
}

TEST(TextField, ClicksAndDragsPastALineEndStopBeforeItsCarriageReturn) {
  Headless gui;
  Field field;
  field.text = "one two\r\nthree\r\nx";
  gui.frame(field.drawer());
  // Thirty cells to the right is well past the seven of "one two" but still inside the field.
  const ImVec2 past_first(field.point(0).x + 30 * cell_size.x, field.point(0).y);
  gui.click(past_first);
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "one two|\r\nthree\r\nx");

  // Character 9 is the t of "three", as "one two" takes 0 to 6 and the line break 7 and 8.
  const ImVec2 past_second(past_first.x, field.point(9).y);
  gui.move_pointer(field.point(4));
  gui.pointer_down();
  gui.move_pointer(past_second);
  gui.pointer_up();
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "one ^two\r\nthree|\r\nx");

  // A double click past the end selects the word before the line break.
  gui.click(past_first);
  gui.click(past_first);
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "one ^two|\r\nthree\r\nx");
  // The carriage return of a line break is not drawn; a lone one still is.
  EXPECT_EQ(screen(gui, field)[0], "one two");
}

TEST(TextField, TypingNextToAnEmojiKeepsEveryByte) {
  Headless gui;
  Field field;
  field.text =
      "a\xF0\x9F\x98\x80"
      "b e\xCC\x81 \xE4\xB8\xAD";  // a😀b é(combining) 中
  // Position 2 is after the emoji, two characters but five bytes into the text.
  start(gui, field, Selection{2, 2});
  gui.type("\xC3\xA9");          // é
  gui.type("\xF0\x9F\x91\x8D");  // 👍
  // Two steps right pass the b and the blank, so the x lands before the e and its accent. With the
  // last character typed at the end the text has twelve characters, which is the caret expected
  // below.
  gui.key(SDL_SCANCODE_RIGHT);
  gui.key(SDL_SCANCODE_RIGHT);
  gui.type("x");
  gui.key(SDL_SCANCODE_END);
  gui.type("\xE6\x97\xA5");  // 日
  gui.settle(field.drawer());
  EXPECT_EQ(field.text,
            "a\xF0\x9F\x98\x80\xC3\xA9\xF0\x9F\x91\x8D"
            "b x"
            "e\xCC\x81 \xE4\xB8\xAD\xE6\x97\xA5");
  EXPECT_EQ(field.result.selection, (Selection{12, 12}));
  // Deleting goes one character at a time, whatever its length in bytes.
  gui.key(SDL_SCANCODE_HOME);
  gui.key(SDL_SCANCODE_RIGHT);
  // From position 1 the two deletions take the four-byte emoji and the two-byte é, one key press
  // each.
  gui.key(SDL_SCANCODE_DELETE);
  gui.key(SDL_SCANCODE_DELETE);
  gui.settle(field.drawer());
  EXPECT_EQ(field.text,
            "a\xF0\x9F\x91\x8D"
            "b x"
            "e\xCC\x81 \xE4\xB8\xAD\xE6\x97\xA5");
  EXPECT_EQ(screen(gui, field)[0],
            "a\xF0\x9F\x91\x8D"
            "b xe\xCC\x81 \xE4\xB8\xAD\xE6\x97\xA5");
}

SDL_Event composing(const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTEDITING;
  // The event starts zeroed and the last byte is left alone, so the copy ends with a NUL even when
  // the text is cut.
  std::strncpy(event.edit.text, text, sizeof event.edit.text - 1);
  event.edit.length = static_cast<Sint32>(std::strlen(text));
  return event;
}

TEST(TextField, ShowsInputMethodCompositionUntilItIsTyped) {
  Headless gui;
  Field field;
  field.text = "abc";
  start(gui, field, Selection{2, 2});
  gui.push(composing("\xE3\x81\xAB\xE3\x81\xBB"));  // にほ
  gui.settle(field.drawer());
  EXPECT_EQ(field.text, "abc");
  EXPECT_FALSE(field.result.changed);
  // The composition is drawn from the caret's column on without entering the text. It takes the
  // cells where c stands, so c is missing from the row read back.
  EXPECT_EQ(screen(gui, field)[0], "ab\xE3\x81\xAB\xE3\x81\xBB");
  gui.type("\xE6\x97\xA5\xE6\x9C\xAC");  // 日本
  // The empty composition after the typed text ends the composing, and c shows again behind the
  // new characters.
  gui.push(composing(""));
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "ab\xE6\x97\xA5\xE6\x9C\xAC|c");
  EXPECT_EQ(screen(gui, field)[0],
            "ab\xE6\x97\xA5\xE6\x9C\xAC"
            "c");
}

TEST(TextField, ReportsTheFramesEditAsOneRange) {
  struct Case {
    const char* before;
    std::function<void(Headless&)> input;
    Edit edit;
  };
  // An edit gives the start, the number of characters removed from the old text, and the text put
  // there. Typing "xy" and then Backspace nets out to inserting "x", and two line feeds followed
  // by Delete also remove the c behind the caret, hence {2, 1, "\n\n"}.
  const Case cases[] = {
      {"ab|cd", [](Headless& gui) { gui.type("x"); }, Edit{2, 0, "x"}},
      {"a^bc|d", [](Headless& gui) { gui.type("Z"); }, Edit{1, 2, "Z"}},
      {"abc|d", [](Headless& gui) { gui.key(SDL_SCANCODE_BACKSPACE, ctrl); }, Edit{0, 3, ""}},
      // Typed text and the key after it come in one frame: one edit covers both.
      {"ab|cd",
       [](Headless& gui) {
         gui.type("xy");
         gui.key(SDL_SCANCODE_BACKSPACE);
       },
       Edit{2, 0, "x"}},
      {"ab|cd",
       [](Headless& gui) {
         gui.type("\n\n");
         gui.key(SDL_SCANCODE_DELETE);
       },
       Edit{2, 1, "\n\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Headless gui;
    Field field;
    const Marked before = parse(c.before);
    field.text = before.text;
    start(gui, field, before.selection);
    c.input(gui);
    // A single frame is run because the edit is reported in the frame that makes it. The settling
    // below shows that later frames report none.
    gui.frame(field.drawer());
    ASSERT_TRUE(field.result.changed);
    EXPECT_EQ(field.result.edit, c.edit);
    gui.settle(field.drawer());
    EXPECT_FALSE(field.result.changed);
    EXPECT_FALSE(field.result.edit.has_value());
  }
}

TEST(TextField, PageKeysMoveAndScrollByAScreen) {
  Headless gui;
  Field field;
  for (int line = 0; line < 100; ++line) {
    field.text += "line " + std::to_string(line) + "\n";
  }
  start(gui, field, Selection{2, 2});
  const int rows = static_cast<int>(field.result.text_area.GetHeight() / cell_size.y);
  ASSERT_GT(rows, 3);
  gui.key(SDL_SCANCODE_PAGEDOWN);
  gui.settle(field.drawer());
  const auto line_start = [&](int line) {
    return static_cast<std::size_t>(field.text.find("line " + std::to_string(line) + "\n"));
  };
  EXPECT_EQ(field.result.selection.caret, line_start(rows) + 2);
  EXPECT_EQ(screen(gui, field)[0], "line " + std::to_string(rows));
  // The shifted page down selects a further page, and the plain page up returns the caret and
  // drops the selection, leaving it one page down at column 2.
  gui.key(SDL_SCANCODE_PAGEDOWN, shift);
  gui.key(SDL_SCANCODE_PAGEUP);
  gui.settle(field.drawer());
  EXPECT_EQ(field.result.selection, (Selection{line_start(rows) + 2, line_start(rows) + 2}));
  gui.key(SDL_SCANCODE_PAGEUP);
  gui.key(SDL_SCANCODE_PAGEUP);
  gui.settle(field.drawer());
  EXPECT_EQ(field.result.selection.caret, 0U);
  EXPECT_EQ(screen(gui, field)[0], "line 0");
}

TEST(TextField, MouseClicksPlaceTheCaretAndSelectWordsAndLines) {
  struct Case {
    const char* name;
    int clicks;
    std::size_t at;
    const char* after;
  };
  // An underscore counts as part of a word, while the bracket at 10 is selected alone. A triple
  // click takes the line feed along, so its caret is at the start of the next line.
  const Case cases[] = {
      {"click", 1, 6, "one tw|o_2 (three)\nfour"},
      {"double click on a word", 2, 6, "one ^two_2| (three)\nfour"},
      {"double click on punctuation", 2, 10, "one two_2 ^(|three)\nfour"},
      {"triple click", 3, 6, "^one two_2 (three)\n|four"},
      {"click past the end of a line", 1, 17, "one two_2 (three)|\nfour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headless gui;
    Field field;
    field.text = "one two_2 (three)\nfour";
    gui.frame(field.drawer());
    ImVec2 point = field.point(c.at);
    // Position 17 is the line feed, and moving ten cells further right puts the click in the empty
    // part of the row.
    if (c.at == 17) {
      point.x += 10 * cell_size.x;
    }
    for (int click = 0; click < c.clicks; ++click) {
      gui.click(point);
    }
    gui.settle(field.drawer());
    EXPECT_TRUE(field.result.focused);
    EXPECT_EQ(mark(field.text, field.result.selection), c.after);
  }
}

TEST(TextField, DraggingAndShiftClickingSelect) {
  Headless gui;
  Field field;
  field.text = "alpha beta gamma\ndelta epsilon";
  gui.frame(field.drawer());
  gui.move_pointer(field.point(2));
  gui.pointer_down();
  // Character 20 is the t of "delta": the first line takes 0 to 15, its line feed 16, and the
  // second line starts at 17.
  gui.move_pointer(field.point(20));
  gui.pointer_up();
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "al^pha beta gamma\ndel|ta epsilon");

  gui.click(field.point(8));
  gui.settle(field.drawer());
  // The shift click keeps the anchor that the plain click left at 8 and moves the caret to 13.
  gui.click(field.point(13), Button::Left, shift);
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "alpha be^ta ga|mma\ndelta epsilon");

  // A double click and a drag extend the selection by whole words.
  gui.move_pointer(field.point(1));
  gui.pointer_down();
  gui.pointer_up();
  // The second press stays down while the pointer moves, which makes the drag part of the double
  // click. Both words it touches are selected whole, from 0 to 10.
  gui.pointer_down();
  gui.move_pointer(field.point(8));
  gui.pointer_up();
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "^alpha beta| gamma\ndelta epsilon");
}

TEST(TextField, WheelScrollsTheView) {
  Headless gui;
  Field field;
  for (int line = 0; line < 50; ++line) {
    field.text += "row " + std::to_string(line) + "\n";
  }
  gui.frame(field.drawer());
  gui.move_pointer(field.result.text_area.GetCenter());
  // A notch scrolls three rows, so two notches down show row 6 first and one back shows row 3. The
  // ten notches further below stop at the top.
  gui.wheel(-2);
  gui.settle(field.drawer());
  gui.frame(field.drawer());
  EXPECT_EQ(screen(gui, field)[0], "row 6");
  gui.wheel(1);
  gui.settle(field.drawer());
  gui.frame(field.drawer());
  EXPECT_EQ(screen(gui, field)[0], "row 3");
  gui.wheel(10);
  gui.settle(field.drawer());
  gui.frame(field.drawer());
  EXPECT_EQ(screen(gui, field)[0], "row 0");
}

TEST(TextField, ClipboardRoundTrip) {
  Headless gui;
  Field field;
  field.text = "hello world";
  start(gui, field, Selection{6, 6});
  // Shift+End selects "world" from the caret at 6. Home drops the selection before the paste, so
  // the copy is inserted at the start and replaces nothing.
  press(gui, {{SDL_SCANCODE_END, shift},
              {SDL_SCANCODE_C, ctrl},
              {SDL_SCANCODE_HOME},
              {SDL_SCANCODE_V, ctrl}});
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "world|hello world");
  press(gui, {{SDL_SCANCODE_A, ctrl}, {SDL_SCANCODE_X, ctrl}});
  gui.settle(field.drawer());
  EXPECT_EQ(field.text, "");
  EXPECT_STREQ(ImGui::GetClipboardText(), "worldhello world");
  press(gui, {{SDL_SCANCODE_V, ctrl}, {SDL_SCANCODE_V, ctrl}});
  gui.settle(field.drawer());
  EXPECT_EQ(field.text, "worldhello worldworldhello world");
}

TEST(TextField, ClipboardCarriesEveryByteAndPastesOnlyValidText) {
  using namespace std::string_literals;
  const std::string fffd = "\xEF\xBF\xBD";
  Headless gui;
  Field field;
  // The s suffix keeps the characters behind the NULs, where a plain literal would end at the
  // first one. The text has five characters, so the selection below covers it whole.
  field.text = "a\0b\0c"s;
  start(gui, field, Selection{5, 0});
  press(gui, {{SDL_SCANCODE_X, ctrl}});
  gui.settle(field.drawer());
  EXPECT_EQ(field.text, "");
  // Other programs get the text whole, each NUL standing as a replacement character.
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), "a" + fffd + "b" + fffd + "c");
  press(gui, {{SDL_SCANCODE_V, ctrl}, {SDL_SCANCODE_V, ctrl}});
  gui.settle(field.drawer());
  EXPECT_EQ(field.text, "a\0b\0ca\0b\0c"s);
  // The caret is behind the ten pasted characters, so Shift+Home selects them all. End drops the
  // selection, and the paste that follows appends a second ten.
  press(gui, {{SDL_SCANCODE_HOME, shift}, {SDL_SCANCODE_C, ctrl}, {SDL_SCANCODE_END}});
  gui.settle(field.drawer());
  press(gui, {{SDL_SCANCODE_V, ctrl}});
  gui.settle(field.drawer());
  EXPECT_EQ(field.text, "a\0b\0ca\0b\0ca\0b\0ca\0b\0c"s);

  // Another program's text replaces ours on the clipboard; invalid bytes arrive repaired.
  ImGui::SetClipboardText("x\xFFy\xE2\x82");
  field.text.clear();
  press(gui, {{SDL_SCANCODE_V, ctrl}});
  gui.settle(field.drawer());
  EXPECT_EQ(field.text, "x" + fffd + "y" + fffd);
}

TEST(TextField, KeysTakenByEarlierHandlersNeverReachIt) {
  Headless gui;
  Field field;
  field.text = "abc";
  // Taking Left without modifiers takes the press with Shift too: the caret stays at 2 with
  // nothing selected, although Shift+Left is among the keys.
  field.before = [] {
    consume_key({}, Key::Left);
    consume_key({}, Key::Tab);
  };
  start(gui, field, Selection{2, 2});
  press(gui, {{SDL_SCANCODE_LEFT}, {SDL_SCANCODE_TAB}, {SDL_SCANCODE_LEFT, shift}});
  gui.settle(field.drawer());
  // If the field saw any of the three keys, there would be a tab in the text, a moved caret or a
  // selection.
  EXPECT_EQ(mark(field.text, field.result.selection), "ab|c");
  // Keys it takes are gone for handlers after it.
  bool seen_after = true;
  field.before = nullptr;
  // seen_after starts as true, so the test fails if this does not run as well as if the key is
  // still there.
  field.after = [&] { seen_after = key_pressed({}, Key::Right); };
  gui.key(SDL_SCANCODE_RIGHT);
  gui.frame(field.drawer());
  EXPECT_EQ(field.result.selection.caret, 3U);
  EXPECT_FALSE(seen_after);
}

TEST(TextField, StoredSelectionAppliesFromTheNextFrame) {
  Headless gui;
  Field field;
  field.text = "one two three";
  start(gui, field, Selection{1, 1});
  std::optional<Selection> stored;
  field.after = [&] {
    // The field has been shown already when this runs, so the frame's result keeps {1, 1}, while
    // selection() gives the stored value at once. The next frame takes it over.
    set_selection(field.id, Selection{7, 4});
    stored = selection(field.id);
    field.after = nullptr;
  };
  gui.frame(field.drawer());
  EXPECT_EQ(field.result.selection, (Selection{1, 1}));
  EXPECT_EQ(stored, (Selection{7, 4}));
  gui.frame(field.drawer());
  EXPECT_EQ(field.result.selection, (Selection{7, 4}));
  // The selection from 4 to 7 is "two", which the typed X replaces.
  gui.type("X");
  gui.settle(field.drawer());
  EXPECT_EQ(field.text, "one X three");
  // Positions past the end of the text count as its end.
  set_selection(field.id, Selection{500, 500});
  gui.type("!");
  gui.settle(field.drawer());
  EXPECT_EQ(field.text, "one X three!");
  forget(field.id);
  EXPECT_FALSE(selection(field.id).has_value());
}

TEST(TextField, FocusComesFromClicksAndRequestsAndGoesOnClicksElsewhere) {
  Headless gui;
  Field field;
  field.text = "abc";
  int pressed = 0;
  field.before = [&] { pressed += ImGui::Button("Before") ? 1 : 0; };
  gui.frame(field.drawer());
  // Without the focus the typed character must not reach the text.
  gui.type("x");
  gui.settle(field.drawer());
  EXPECT_EQ(field.text, "abc");
  EXPECT_FALSE(has_focus(field.id));

  request_focus(field.id);
  gui.frame(field.drawer());
  EXPECT_TRUE(has_focus(field.id));
  gui.type("x");
  gui.key(SDL_SCANCODE_TAB);
  gui.settle(field.drawer());
  EXPECT_EQ(field.text, "x\tabc");
  EXPECT_TRUE(has_focus(field.id));  // Tab stays in the field

  // A button drawn before the field takes the click, and the field lets go.
  const ImVec2 before_button = ImGui::FindWindowByName("Editor")->DC.CursorStartPos;
  gui.click(ImVec2(before_button.x + 5, before_button.y + 5));
  gui.settle(field.drawer());
  EXPECT_EQ(pressed, 1);
  EXPECT_FALSE(has_focus(field.id));
  EXPECT_FALSE(field.result.focused);

  gui.click(field.point(1));
  gui.settle(field.drawer());
  EXPECT_TRUE(has_focus(field.id));
}

// How many vertices the frame drew in the text selection colour.
int selection_vertices(const Headless& gui) {
  // The colour is looked up again here, so it matches the drawn one just as long as the style has
  // not changed since the frame.
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
  int count = 0;
  const ImDrawData& data = *gui.draw_data();
  for (int l = 0; l < data.CmdListsCount; ++l) {
    for (const ImDrawVert& vertex : data.CmdLists[l]->VtxBuffer) {
      count += vertex.col == colour ? 1 : 0;
    }
  }
  return count;
}

TEST(TextField, SelectionIsDrawnOnlyWhileFocused) {
  Headless gui;
  Field field;
  field.text = "abc\ndef";
  start(gui, field, Selection{5, 1});
  EXPECT_GT(selection_vertices(gui), 0);
  // Two pixels inside the window's bottom right corner lies in its padding, outside the field. The
  // click takes the focus away, while the selection is kept and merely not drawn.
  gui.click(ImVec2(field.window.x - 2, field.window.y - 2));
  gui.settle(field.drawer());
  EXPECT_FALSE(field.result.focused);
  EXPECT_EQ(field.result.selection, (Selection{5, 1}));
  EXPECT_EQ(selection_vertices(gui), 0);
}

TEST(TextField, TextOnTheSelectionTakesTheColourSetForIt) {
  const ImU32 plain = IM_COL32(200, 200, 200, 255);
  const ImU32 on_selection = IM_COL32(18, 18, 18, 255);
  // Gives one mark per drawn glyph. Selected are characters 1 to 4, of which the line feed has no
  // glyph, so b, c and d are the three S in ".SSS..".
  const auto colours = [](const Headless& gui, const Field& field) {
    std::string seen;
    for (const DrawnGlyph& glyph : drawn_glyphs(gui, field)) {
      seen += glyph.colour == IM_COL32(18, 18, 18, 255) ? 'S' : '.';
    }
    return seen;
  };
  Headless gui;
  Field field;
  field.text = "abc\ndef";
  field.options.text_colour = plain;
  field.before = [&] { set_selected_text_colour(on_selection); };
  start(gui, field, Selection{5, 1});
  EXPECT_EQ(colours(gui, field), ".SSS..");
  // Without the focus no selection shows, and no text in its colour either.
  gui.click(ImVec2(field.window.x - 2, field.window.y - 2));
  gui.settle(field.drawer());
  EXPECT_EQ(colours(gui, field), "......");
  // Unset, the text keeps its own colour on the selection.
  request_focus(field.id);
  // A colour of 0 means none is set.
  field.before = [] { set_selected_text_colour(0); };
  gui.settle(field.drawer());
  ASSERT_TRUE(field.result.focused);
  EXPECT_EQ(colours(gui, field), "......");
}

TEST(TextField, CaretBlinks) {
  Headless gui;
  Field field;
  field.text = "abc";
  start(gui, field);
  std::vector<int> sizes;
  for (int frame = 0; frame < 100; ++frame) {
    gui.frame(field.drawer());
    sizes.push_back(gui.draw_data()->TotalVtxCount);
  }
  // The caret shows for 1.1 s after the field takes focus, then blinks.
  const int shown = sizes[10];
  EXPECT_LT(sizes[75], shown);
  EXPECT_EQ(sizes[95], shown);
  // A key restarts the cycle, so the caret shows in the very next frame wherever the blink had got
  // to.
  gui.key(SDL_SCANCODE_LEFT);
  gui.frame(field.drawer());
  EXPECT_EQ(gui.draw_data()->TotalVtxCount, shown);
}

// The vertex counts of `seconds` of frames at 60 a second: the caret adds vertices while it shows.
std::vector<int> vertex_counts(Headless& gui, Field& field, double seconds) {
  std::vector<int> counts;
  // The frame count is cut to a whole number, so 0.1 s gives six frames, and a time below a
  // sixtieth gives none and an empty result.
  for (int frame = 0; frame < static_cast<int>(seconds * 60); ++frame) {
    gui.frame(field.drawer());
    counts.push_back(gui.draw_data()->TotalVtxCount);
  }
  return counts;
}

bool all_equal(const std::vector<int>& counts, int value) {
  // An empty list passes as well, so a caller must hand in at least one frame for the check to
  // mean something.
  return std::all_of(counts.begin(), counts.end(), [&](int count) { return count == value; });
}

TEST(TextField, CaretStopsBlinkingTenSecondsAfterItLastMoved) {
  Headless gui;
  Field field;
  field.text = "abc";
  start(gui, field);
  const int shown = vertex_counts(gui, field, 0.1).back();
  const std::vector<int> first = vertex_counts(gui, field, 9);
  // The last 120 frames are the two seconds before about 9.1 s. Some of them must lack the caret,
  // which shows that it was still blinking.
  EXPECT_FALSE(all_equal({first.end() - 120, first.end()}, shown));
  // These frames bring the time to about 10.6 s, past the ten-second limit, before the steady
  // caret is checked.
  vertex_counts(gui, field, 1.5);
  // From ten seconds on it shows steadily, so the frames stay the same.
  EXPECT_TRUE(all_equal(vertex_counts(gui, field, 3), shown));
  gui.key(SDL_SCANCODE_RIGHT);
  const std::vector<int> after_key = vertex_counts(gui, field, 2);
  // The first 60 frames after the key show the caret, and the whole two seconds do not, so the key
  // has started the blinking again.
  EXPECT_TRUE(all_equal({after_key.begin(), after_key.begin() + 60}, shown));
  EXPECT_FALSE(all_equal(after_key, shown));
}

TEST(TextField, CaretShowsSteadilyWhileTheWindowLacksFocus) {
  Headless gui;
  Field field;
  field.text = "abc";
  start(gui, field);
  const int shown = vertex_counts(gui, field, 0.1).back();
  // The test turns this setting off in place of taking the focus from the window. The 2.7 s are
  // more than the 1.1 s after which a blinking caret would go off.
  gui.io().ConfigInputTextCursorBlink = false;
  EXPECT_TRUE(all_equal(vertex_counts(gui, field, 2.7), shown));
  EXPECT_TRUE(field.result.focused);
  // Back in focus it blinks anew: shown for the first second, then off for a while.
  gui.io().ConfigInputTextCursorBlink = true;
  const std::vector<int> back = vertex_counts(gui, field, 2);
  EXPECT_TRUE(all_equal({back.begin(), back.begin() + 60}, shown));
  EXPECT_FALSE(all_equal(back, shown));
}

TEST(TextField, WrapsLongLinesOrScrollsSideways) {
  // A hundred digits without a blank leave no word break, so the rows are cut exactly at the
  // width.
  std::string digits;
  for (int i = 0; i < 10; ++i) {
    digits += "0123456789";
  }
  Headless gui;
  Field field;
  field.text = digits + "\nend";
  gui.frame(field.drawer());
  const auto columns = static_cast<std::size_t>(field.result.text_area.GetWidth() / cell_size.x);
  ASSERT_LT(columns, 60U);
  gui.frame(field.drawer());
  const auto wrapped = screen(gui, field);
  ASSERT_GE(wrapped.size(), 4U);
  EXPECT_EQ(wrapped[0], digits.substr(0, columns));
  EXPECT_EQ(wrapped[1], digits.substr(columns, columns));
  EXPECT_EQ(wrapped.back(), "end");

  field.options.wrap = false;
  start(gui, field, Selection{0, 0});
  auto unwrapped = screen(gui, field);
  ASSERT_EQ(unwrapped.size(), 2U);
  // Cutting to the whole columns leaves out a glyph that shows partly at the right edge.
  EXPECT_EQ(unwrapped[0].substr(0, columns), digits.substr(0, columns));
  EXPECT_EQ(unwrapped[1], "end");
  // The view follows the caret to the end of the long line.
  gui.key(SDL_SCANCODE_END);
  gui.settle(field.drawer());
  gui.frame(field.drawer());
  unwrapped = screen(gui, field);
  // The caret behind the last digit needs a cell too, so columns - 1 digits remain in view. With
  // 40 columns the first would be digit 61, digits 61 to 99 would fill columns 0 to 38, and the
  // caret would stand in column 39.
  const std::size_t first = digits.size() + 1 - columns;
  EXPECT_EQ(unwrapped[0].substr(0, columns - 1), digits.substr(first, columns - 1));
  EXPECT_EQ(field.result.laid_out.screen_rect(100).Min.x,
            field.result.text_area.Min.x + static_cast<float>(columns - 1) * cell_size.x);
  // The sideways wheel scrolls back towards the start, three columns a notch.
  gui.move_pointer(field.result.text_area.GetCenter());
  gui.wheel(0, 2);
  gui.settle(field.drawer());
  gui.frame(field.drawer());
  // Two notches of three columns move the view six digits back from first.
  EXPECT_EQ(screen(gui, field)[0].substr(0, 10), digits.substr(first - 6, 10));
}

// A window whose field is `columns` cells wide: window and frame margins and the scroll bar.
float window_width(int columns) {
  const ImGuiStyle& style = ImGui::GetStyle();
  return 2 * style.WindowPadding.x + 2 * style.FramePadding.x + style.ScrollbarSize +
         static_cast<float>(columns) * cell_size.x;
}

TEST(TextField, UpAndDownMoveByWrappedRows) {
  Headless gui;
  Field field;
  // Twelve columns hold "alpha beta " with its blank but not the next word, so the second row
  // starts at character 11.
  field.window.x = window_width(12);
  field.text = "alpha beta gamma delta\nend";
  start(gui, field, Selection{2, 2});
  gui.frame(field.drawer());
  EXPECT_EQ(screen(gui, field), (std::vector<std::string>{"alpha beta", "gamma delta", "end"}));
  // Down keeps column 2: 11 + 2 = 13 on the wrapped row, then the place before the d of "end".
  gui.key(SDL_SCANCODE_DOWN);
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "alpha beta ga|mma delta\nend");
  gui.key(SDL_SCANCODE_DOWN);
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "alpha beta gamma delta\nen|d");
  gui.key(SDL_SCANCODE_UP);
  gui.key(SDL_SCANCODE_END);
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "alpha beta gamma delta|\nend");
  // A click past the end of a row that wraps stays on that row.
  const ImRect row = field.result.laid_out.screen_rect(0);
  // Position 11, behind the row's blank, is already the start of the second row. The click
  // therefore gives 10, before the blank, and the rectangle check below confirms where 11 lies.
  gui.click(ImVec2(row.Min.x + 11.5F * cell_size.x, row.GetCenter().y));
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "alpha beta| gamma delta\nend");
  EXPECT_EQ(field.result.laid_out.rect(11).Min.y, cell_size.y);
}

TEST(TextField, ScrollBarScrollsAndKeepsTheFocus) {
  Headless gui;
  Field field;
  for (int line = 0; line < 300; ++line) {
    field.text += "line " + std::to_string(line) + "\n";
  }
  start(gui, field);
  const ImRect frame = field.result.frame;
  const float bar_x = frame.Max.x - ImGui::GetStyle().ScrollbarSize / 2;
  gui.click(ImVec2(bar_x, frame.Max.y - 2));
  gui.settle(field.drawer());
  EXPECT_EQ(screen(gui, field).back(), "line 299");
  EXPECT_TRUE(field.result.focused);
  EXPECT_EQ(field.result.selection, (Selection{0, 0}));
  // Dragging the thumb back to the top.
  gui.move_pointer(ImVec2(bar_x, frame.Max.y - 6));
  gui.pointer_down();
  // The pointer goes 50 pixels above the field, and the view stops at the first row.
  gui.move_pointer(ImVec2(bar_x, frame.Min.y - 50));
  gui.pointer_up();
  gui.settle(field.drawer());
  EXPECT_EQ(screen(gui, field)[0], "line 0");
}

TEST(TextField, TabsAndWideCharactersTakeTheirCells) {
  Headless gui;
  Field field;
  // The characters are numbered through all three lines: x is 1, 日 3, 本 4, the second x 5 and c
  // 10. The tab of the third line starts at column 2 and ends at the stop at 4.
  field.text = "\tx\n日本x\nab\tc";
  gui.frame(field.drawer());
  gui.frame(field.drawer());
  EXPECT_EQ(screen(gui, field), (std::vector<std::string>{"    x", "日本x", "ab  c"}));
  const LaidOut& laid_out = field.result.laid_out;
  // rect is relative to the start of the text, whereas position_at takes a point on the screen,
  // which is why the origin is added below.
  EXPECT_EQ(laid_out.rect(1).Min.x, 4 * cell_size.x);
  EXPECT_EQ(laid_out.rect(4).GetWidth(), 2 * cell_size.x);
  EXPECT_EQ(laid_out.rect(4).Min.x, 2 * cell_size.x);
  EXPECT_EQ(laid_out.rect(5).Min.x, 4 * cell_size.x);
  EXPECT_EQ(laid_out.rect(10).Min.y, 2 * cell_size.y);
  // In the right half of 本, so after it.
  EXPECT_EQ(laid_out.position_at(ImVec2(laid_out.origin().x + 3.2F * cell_size.x,
                                        laid_out.origin().y + 1.5F * cell_size.y)),
            5U);
}

// The columns of every character of the first line of `text`, and of the line's end, counted
// from the line's start.
std::vector<int> first_line_columns(std::string_view text, const RowMetrics& metrics) {
  std::vector<int> columns{0};
  for (std::size_t byte = 0; byte < text.size() && text[byte] != '\n';) {
    const char32_t c = base::utf8::decode(text, byte);
    columns.push_back(columns.back() + char_columns(c, columns.back(), metrics));
  }
  return columns;
}

// In a long unwrapped line the field starts its walks from points it placed or drew before.
// After edits before and after those points every cell lies where counting the line from its
// start puts it, and each glyph drawn is the character at its column.
TEST(TextField, LongLinesPlaceAndDrawAsCountedFromTheirStart) {
  Headless gui;
  Field field;
  field.options.wrap = false;
  const std::vector<std::string> pieces{"ab", "\t", "日", " ", "xyz", "é"};
  std::mt19937 random(5);
  for (int i = 0; i < 4000; ++i) {
    field.text += pieces[random() % pieces.size()];
  }
  field.text += "\nshort";
  start(gui, field);
  const RowMetrics metrics{0, field.options.tab_size, &field.glyphs};
  for (int step = 0; step < 60; ++step) {
    std::vector<int> columns = first_line_columns(field.text, metrics);
    const std::size_t caret = random() % (columns.size() - 1);
    set_selection(field.id, Selection{caret, caret});
    scroll_to(field.id, caret, false);
    gui.frame(field.drawer());
    if (step % 3 == 2) {
      gui.key(SDL_SCANCODE_BACKSPACE);
    } else {
      gui.type(pieces[random() % pieces.size()]);
    }
    gui.frame(field.drawer());
    gui.frame(field.drawer());
    columns = first_line_columns(field.text, metrics);
    std::vector<char32_t> chars;
    for (std::size_t byte = 0; byte < field.text.size() && field.text[byte] != '\n';) {
      chars.push_back(base::utf8::decode(field.text, byte));
    }
    const LaidOut& laid_out = field.result.laid_out;
    const std::size_t now = selection(field.id)->caret;
    for (const std::size_t p : {now, now + 1, caret / 2, random() % columns.size()}) {
      const std::size_t at = std::min(p, columns.size() - 1);
      ASSERT_EQ(laid_out.rect(at).Min.x, static_cast<float>(columns[at]) * cell_size.x)
          << "step " << step << " position " << at;
    }
    const auto first_column =
        static_cast<int>((field.result.text_area.Min.x - laid_out.origin().x) / cell_size.x);
    int checked = 0;
    for (const DrawnGlyph& glyph : drawn_glyphs(gui, field)) {
      if (glyph.row != 0) {
        continue;
      }
      const auto found = std::find(columns.begin(), columns.end(), glyph.column + first_column);
      ASSERT_NE(found, columns.end()) << "step " << step;
      ASSERT_EQ(chars[static_cast<std::size_t>(found - columns.begin())], glyph.c)
          << "step " << step << " column " << glyph.column + first_column;
      ++checked;
    }
    EXPECT_GT(checked, 0) << "step " << step;
  }
}

// A long wrapped line is broken again only around each edit; every position still lies in the
// row and column that breaking the whole line gives.
TEST(TextField, LongWrappedLinesFollowEditsAsBreakingTheWholeLine) {
  Headless gui;
  Field field;
  const std::vector<std::string> pieces{"ab ", "\t", "日", " ", "xyzzy", "é", "word "};
  std::mt19937 random(9);
  for (int i = 0; i < 3000; ++i) {
    field.text += pieces[random() % pieces.size()];
  }
  field.text += "\nshort";
  start(gui, field);
  gui.frame(field.drawer());
  const auto wrap_columns = static_cast<int>(field.result.text_area.GetWidth() / cell_size.x);
  const RowMetrics metrics{wrap_columns, field.options.tab_size, &field.glyphs};
  for (int step = 0; step < 60; ++step) {
    const std::size_t line_end = field.text.find('\n');
    const std::size_t caret = random() % base::utf8::count_chars(field.text.substr(0, line_end));
    set_selection(field.id, Selection{caret, caret});
    scroll_to(field.id, caret, false);
    gui.frame(field.drawer());
    if (step % 4 == 3) {
      // Typed outside the field, once or twice before its next frame, which breaks the line
      // again around the edits.
      for (int n = step % 8 == 7 ? 2 : 1; n > 0; --n) {
        const std::string& piece = pieces[random() % pieces.size()];
        const std::size_t byte = field.rope.byte_of_char(caret);
        field.rope.replace({byte, byte}, piece);
        note_edit(field.id, field.rope, Edit{caret, 0, piece}, std::nullopt);
      }
      field.text = field.rope.to_string();
    } else if (step % 3 == 2) {
      gui.key(SDL_SCANCODE_BACKSPACE);
    } else {
      gui.type(pieces[random() % pieces.size()]);
    }
    gui.frame(field.drawer());
    gui.frame(field.drawer());
    const std::string_view line = std::string_view(field.text).substr(0, field.text.find('\n'));
    const std::vector<RowStart> rows = row_starts(line, metrics);
    const std::size_t chars = base::utf8::count_chars(line);
    const std::size_t now = selection(field.id)->caret;
    for (const std::size_t p : {now, now + 1, caret / 2, random() % (chars + 1)}) {
      const std::size_t at = std::min(p, chars);
      const auto row = std::upper_bound(rows.begin(), rows.end(), at,
                                        [](std::size_t value, const RowStart& row_start) {
                                          return value < row_start.offset;
                                        }) -
                       1;
      int column = 0;
      std::size_t byte = row->byte;
      for (std::size_t i = row->offset; i < at; ++i) {
        column += char_columns(base::utf8::decode(line, byte), column, metrics);
      }
      const ImRect rect = field.result.laid_out.rect(at);
      ASSERT_EQ(rect.Min.y, static_cast<float>(row - rows.begin()) * cell_size.y)
          << "step " << step << " position " << at;
      ASSERT_EQ(rect.Min.x, static_cast<float>(column) * cell_size.x)
          << "step " << step << " position " << at;
    }
    // The short line after it starts on the row after the long line's last.
    ASSERT_EQ(field.result.laid_out.rect(chars + 1).Min.y,
              static_cast<float>(rows.size()) * cell_size.y)
        << "step " << step;
  }
}

TEST(TextField, DrawsOnlyTheRowsInView) {
  Headless gui;
  Field field;
  std::vector<std::size_t> starts;
  for (int line = 0; line < 200000; ++line) {
    starts.push_back(field.text.size());
    field.text += "line " + std::to_string(line) + " of a long text\n";
  }
  int layouts = 0;
  std::size_t asked = 0;
  // Records how many bytes are asked for. It returns no sections, so the text keeps its plain
  // colour.
  field.options.layouter = [&](const LayoutRequest& request) {
    ++layouts;
    asked = request.end_byte - request.begin_byte;
    return std::vector<Section>{};
  };
  gui.frame(field.drawer());
  // One more row and two more columns allow for cells cut off at the edges, so the product bounds
  // the glyphs a frame may ask for.
  const auto rows = static_cast<std::size_t>(field.result.text_area.GetHeight() / cell_size.y) + 1;
  const auto columns =
      static_cast<std::size_t>(field.result.text_area.GetWidth() / cell_size.x) + 2;
  // Resetting the count after the first frame leaves out whatever that one asked for.
  field.glyphs.calls = 0;
  gui.frame(field.drawer());
  EXPECT_LE(field.glyphs.calls, rows * columns);
  EXPECT_GT(field.glyphs.calls, 0U);
  // The longest line has 27 bytes, so 40 a row is generous and the limit is about four screens of
  // text, against the more than five million bytes of the whole.
  EXPECT_LT(asked, 4 * rows * 40);

  scroll_to(field.id, starts[150000], true);  // ASCII: characters are bytes
  field.glyphs.calls = 0;
  gui.frame(field.drawer());
  EXPECT_LE(field.glyphs.calls, rows * columns);
  const auto shown = screen(gui, field);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "line 150000 of a long text"), shown.end());
  // Frames in which nothing changes ask the layouter nothing.
  const int asked_before = layouts;
  for (int frame = 0; frame < 5; ++frame) {
    gui.frame(field.drawer());
  }
  EXPECT_EQ(layouts, asked_before);
}

TEST(TextField, ColoursComeFromTheLayouterPerVersion) {
  Headless gui;
  Field field;
  field.text = "key value\nother key";
  const ImU32 red = IM_COL32(255, 0, 0, 255);
  std::vector<LayoutRequest> requests;
  std::vector<std::optional<Edit>> edits;
  field.options.layouter = [&](const LayoutRequest& request) {
    requests.push_back(request);
    edits.push_back(request.edit ? std::optional<Edit>(*request.edit) : std::nullopt);
    std::vector<Section> sections;
    const std::string text = request.text->to_string();
    for (std::size_t at = text.find("key", request.begin_byte);
         at != std::string_view::npos && at < request.end_byte; at = text.find("key", at + 1)) {
      sections.push_back(Section{at, at + 3, red});
    }
    return sections;
  };
  start(gui, field, Selection{3, 3});
  const auto red_glyphs = [&] {
    std::string found;
    for (const DrawnGlyph& glyph : drawn_glyphs(gui, field)) {
      if (glyph.colour == red) {
        found += static_cast<char>(glyph.c);
      }
    }
    return found;
  };
  EXPECT_EQ(red_glyphs(), "keykey");
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].begin_byte, 0U);
  EXPECT_EQ(requests[0].end_byte, field.text.size());
  EXPECT_EQ(requests[0].version, 1U);

  gui.type("s");
  gui.frame(field.drawer());
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[1].version, 1U);  // the text of version 1 with this frame's edit
  EXPECT_EQ(edits[1], (Edit{3, 0, "s"}));
  gui.frame(field.drawer());
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[2].version, 2U);
  EXPECT_FALSE(edits[2].has_value());
  EXPECT_EQ(red_glyphs(), "keykey");
  gui.frame(field.drawer());
  EXPECT_EQ(requests.size(), 3U);
}

// Through the rope and through the string overload, whose rope takes the edit as well.
TEST(TextField, FollowsEditsMadeOutsideIt) {
  for (const bool through_string : {false, true}) {
    Headless gui;
    Field field;
    field.through_string = through_string;
    field.text = "one\ntwo\nthree";
    gui.frame(field.drawer());
    if (through_string) {
      field.text.insert(4, "X\nY");
      note_edit(field.id, field.text, Edit{4, 0, "X\nY"}, std::nullopt);
    } else {
      field.rope.replace({4, 4}, "X\nY");
      field.text = field.rope.to_string();
      note_edit(field.id, field.rope, Edit{4, 0, "X\nY"}, std::nullopt);
    }
    gui.frame(field.drawer());
    EXPECT_EQ(screen(gui, field), (std::vector<std::string>{"one", "X", "Ytwo", "three"}));
    EXPECT_EQ(field.result.laid_out.rect(13).Min.y, 3 * cell_size.y);

    // A change the field was not told of is still seen when the size differs.
    field.text.erase(0, 4);
    gui.frame(field.drawer());
    EXPECT_EQ(screen(gui, field), (std::vector<std::string>{"X", "Ytwo", "three"}));

    // Wide characters are measured when the field is next shown: 30 of them take two rows.
    std::string wide;
    for (int i = 0; i < 30; ++i) {
      wide += "\xE6\x97\xA5";  // 日
    }
    const auto columns = static_cast<std::size_t>(field.result.text_area.GetWidth() / cell_size.x);
    ASSERT_LT(columns, 60U);
    field.text += "\n" + wide;
    note_edit(field.id, field.text, Edit{12, 0, "\n" + wide}, 7);
    field.version = 7;
    gui.frame(field.drawer());
    const auto rows = screen(gui, field);
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[3] + rows[4], wide);
    EXPECT_EQ(field.result.laid_out.rect(12 + 1 + columns / 2).Min.y, 4 * cell_size.y);
    // Typed after the edits, into both the field's text and the string.
    set_selection(field.id, Selection{0, 0});
    request_focus(field.id);
    gui.frame(field.drawer());
    gui.type("s");
    gui.frame(field.drawer());
    EXPECT_EQ(field.text, "sX\nYtwo\nthree\n" + wide);
  }
}

// The field over a rope of tiny blocks and leaves whose runs break everywhere (inside lines,
// between a carriage return and its line feed, inside multi-byte characters) does exactly what
// it does over one string, through a seeded run of typing, deleting, motions and clicks, with
// and without wrapping.
TEST(TextField, OverARopeOfSmallLeavesAsOverOneString) {
  const std::vector<std::string> pieces{
      "word", " ", "日本", "é", "😀", "\r\n", "\n", "\t", "a_much_longer_word_that_wraps", "€"};
  const struct {
    SDL_Scancode key;
    Modifiers modifiers;
  } keys[] = {
      {SDL_SCANCODE_LEFT, {}},
      {SDL_SCANCODE_RIGHT, {}},
      {SDL_SCANCODE_UP, {}},
      {SDL_SCANCODE_DOWN, {}},
      {SDL_SCANCODE_HOME, {}},
      {SDL_SCANCODE_END, {}},
      {SDL_SCANCODE_LEFT, {.ctrl = true}},
      {SDL_SCANCODE_RIGHT, {.ctrl = true}},
      {SDL_SCANCODE_RIGHT, {.shift = true}},
      {SDL_SCANCODE_DOWN, {.shift = true}},
      {SDL_SCANCODE_PAGEDOWN, {}},
      {SDL_SCANCODE_PAGEUP, {}},
      {SDL_SCANCODE_HOME, {.ctrl = true}},
      {SDL_SCANCODE_END, {.ctrl = true}},
      {SDL_SCANCODE_BACKSPACE, {}},
      {SDL_SCANCODE_DELETE, {}},
      {SDL_SCANCODE_BACKSPACE, {.ctrl = true}},
      {SDL_SCANCODE_RETURN, {}},
  };
  for (const auto& [wrap, shape] :
       {std::pair{true, test_support::tiny_shapes[0]}, {false, test_support::tiny_shapes[1]}}) {
    std::mt19937 random(wrap ? 1701 : 1702);
    std::string text;
    for (int i = 0; i < 300; ++i) {
      text += pieces[random() % pieces.size()];
    }
    Headless rope_gui;
    Headless string_gui;
    Field over_rope;
    over_rope.make_rope = [&random, shape = shape](const std::string& bytes) {
      return test_support::broken_rope(bytes, shape, random, 8);
    };
    Field over_string;
    over_string.through_string = true;
    for (Field* field : {&over_rope, &over_string}) {
      field->text = text;
      field->options.wrap = wrap;
    }
    start(rope_gui, over_rope, Selection{5, 5});
    start(string_gui, over_string, Selection{5, 5});
    for (int step = 0; step < 500; ++step) {
      const unsigned act = random() % 5;
      const std::string& piece = pieces[random() % pieces.size()];
      const auto& key = keys[random() % std::size(keys)];
      const ImRect area = over_rope.result.text_area;
      const ImVec2 point(
          area.Min.x + static_cast<float>(random() % 1000) / 1000 * area.GetWidth(),
          area.Min.y + static_cast<float>(random() % 1000) / 1000 * area.GetHeight());
      for (auto [gui, field] : {std::pair{&rope_gui, &over_rope}, {&string_gui, &over_string}}) {
        if (act == 0) {
          gui->type(piece);
        } else if (act == 4) {
          gui->click(point);
        } else {
          gui->key(key.key, key.modifiers);
        }
        gui->settle(field->drawer());
      }
      ASSERT_EQ(over_rope.text, over_string.text) << "step " << step;
      ASSERT_EQ(over_rope.result.selection, over_string.result.selection) << "step " << step;
      ASSERT_EQ(over_rope.result.caret.Min.x, over_string.result.caret.Min.x) << "step " << step;
      ASSERT_EQ(over_rope.result.caret.Min.y, over_string.result.caret.Min.y) << "step " << step;
      ASSERT_EQ(screen(rope_gui, over_rope), screen(string_gui, over_string)) << "step " << step;
    }
    EXPECT_NE(over_rope.text, text);
  }
}

// Edits made in the rope without a word to the field, each under a new version: the field
// follows where the rope differs from the text it showed, and places every position in the rows
// and columns a field shown the text afresh gives it.
TEST(TextField, FollowsUntoldEditsAsAFreshFieldShowsTheText) {
  const std::vector<std::string> pieces{"word ", "\n", "日本", "\r\n", "a_long_word_that_wraps_",
                                        "\t"};
  std::mt19937 random(4242);
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += pieces[random() % pieces.size()];
  }
  // Through the rope, and through the string overload, which patches its rope where the
  // string changed.
  for (const bool through_string : {false, true}) {
    Headless gui;
    Headless fresh_gui;
    Field field;
    field.through_string = through_string;
    field.text = text;
    gui.frame(field.drawer());
    textbuf::Text edited(text);
    for (int step = 0; step < 200; ++step) {
      const std::size_t chars = edited.chars();
      const std::size_t start = random() % (chars + 1);
      const std::size_t removed = random() % (std::min<std::size_t>(chars - start, 8) + 1);
      const std::size_t begin = edited.byte_of_char(start);
      edited.replace({begin, edited.byte_of_char(start + removed)},
                     pieces[random() % pieces.size()]);
      field.text = edited.to_string();
      field.rope = edited;
      ++field.version;
      set_selection(field.id, Selection{start, start});
      gui.frame(field.drawer());
      gui.frame(field.drawer());
      Field fresh;
      fresh.text = field.text;
      fresh_gui.frame(fresh.drawer());
      set_selection(fresh.id, Selection{start, start});
      fresh_gui.frame(fresh.drawer());
      fresh_gui.frame(fresh.drawer());
      for (std::size_t position = 0; position <= edited.chars(); ++position) {
        ASSERT_EQ(field.result.laid_out.rect(position).Min.y,
                  fresh.result.laid_out.rect(position).Min.y)
            << "step " << step << " position " << position;
        ASSERT_EQ(field.result.laid_out.rect(position).Min.x,
                  fresh.result.laid_out.rect(position).Min.x)
            << "step " << step << " position " << position;
      }
      fresh_gui.frame([&] { forget(fresh.id); });
    }
  }
}

TEST(TextField, PrimarySelectionOffersSelectedTextAndMiddleClickPastes) {
  Headless gui;
  Field field;
  field.text = "abcdef";
  std::vector<std::string> offered;
  const PrimarySelection primary{[&](const std::string& text) { offered.push_back(text); },
                                 [] { return std::string("PRIMARY"); }};
  // The options hold a pointer, so primary must live for as long as frames are drawn with them.
  field.options.primary = &primary;
  gui.frame(field.drawer());
  gui.move_pointer(field.point(1));
  gui.pointer_down();
  gui.move_pointer(field.point(4));
  gui.settle(field.drawer());
  // Moving with the button down has already selected "bcd", but the text is offered once on
  // release, not for each step of the drag.
  EXPECT_TRUE(offered.empty());  // not while the button is held
  gui.pointer_up();
  gui.settle(field.drawer());
  EXPECT_EQ(offered, (std::vector<std::string>{"bcd"}));
  // Position 6 is the end of the text, and the caret ends up behind what was pasted there.
  gui.click(field.point(6), Button::Middle);
  gui.settle(field.drawer());
  EXPECT_EQ(mark(field.text, field.result.selection), "abcdefPRIMARY|");
}

}  // namespace
}  // namespace toolkit::text_field
