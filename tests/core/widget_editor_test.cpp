// The editor widget's frame: the order of its sources of change, caret ranges applied from
// the next frame, the find bar's highlight, extra carets, colours and the popup's visibility.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "oxel_core/completion.h"
#include "oxel_core/widget.h"
#include "widget_harness.h"

namespace {

using namespace widget_test;
using oxel_core::widget::class_colour;
using oxel_core::widget::layout_job;
namespace syntax = oxel_core::syntax;

TEST(TextEditor, CommandEditsFirstAndTheFieldEditsAtItsPreviousCaret) {
  Host host;
  host.start("ab|c");
  // Typed text and a Tab land in one frame: the Tab's indent is made first, then the field
  // types at its own caret, which the indent has not moved yet.
  host.gui.type("x");
  host.gui.key(SDL_SCANCODE_TAB);
  host.frame();
  EXPECT_TRUE(host.shown.changed);
  EXPECT_EQ(host.text, "  x  abc");
  // The indent's caret is applied, over the field's.
  EXPECT_EQ(host.marked(), "  x  a|bc");
}

TEST(TextEditor, AppliedRangeShowsFromTheNextFrame) {
  Host host;
  host.start("|hello world");
  host.editor.pending_selection = std::pair{std::size_t{8}, std::size_t{2}};
  host.frame();
  EXPECT_EQ(host.editor.caret, 8U);
  EXPECT_EQ(host.editor.anchor, 2U);
  EXPECT_FALSE(host.editor.pending_selection.has_value());
  EXPECT_EQ(host.shown.response.selection, (text_field::Selection{0, 0}));
  host.frame();
  EXPECT_EQ(host.shown.response.selection, (text_field::Selection{8, 2}));
  EXPECT_EQ(host.marked(), "he^llo wo|rld");
}

TEST(TextEditor, ClampCursorCollapsesOntoTheCaret) {
  struct Case {
    std::size_t caret;
    std::size_t anchor;
    std::size_t expected;
  };
  const Case cases[] = {{3, 1, 3}, {1, 4, 1}, {9, 2, 5}, {5, 5, 5}, {0, 7, 0}};
  for (const Case& c : cases) {
    TextEditor editor;
    editor.caret = c.caret;
    editor.anchor = c.anchor;
    EXPECT_EQ(editor.clamp_cursor(textbuf::Text("añb日e")), 5U);
    EXPECT_EQ(editor.caret, c.expected);
    EXPECT_EQ(editor.anchor, c.expected);
  }
}

TEST(TextEditor, PendingSelectionBeatsAFindMatch) {
  for (const bool pending : {false, true}) {
    Host host;
    host.start("|one foo two foo");
    host.editor.set_search_terms("foo", "");
    host.editor.open_find(false);
    host.frame();
    host.frame();
    ASSERT_FALSE(host.editor.has_focus());
    if (pending) {
      host.editor.pending_selection = std::pair{std::size_t{1}, std::size_t{1}};
    }
    // Tab is Next while the focus is in the bar.
    host.key(SDL_SCANCODE_TAB);
    EXPECT_EQ(host.marked(), pending ? "o|ne foo two foo" : "one |foo^ two foo");
  }
}

// The colours of the vertices the last frame drew.
std::vector<ImU32> drawn_colours(const Host& host) {
  std::vector<ImU32> colours;
  const ImDrawData& data = *host.gui.draw_data();
  for (int l = 0; l < data.CmdListsCount; ++l) {
    for (const ImDrawVert& vertex : data.CmdLists[l]->VtxBuffer) {
      colours.push_back(vertex.col);
    }
  }
  return colours;
}

ImU32 halved(ImU32 colour) {
  ImU32 out = 0;
  for (unsigned shift = 0; shift < 32; shift += 8) {
    out |= ((((colour >> shift) & 0xFFU) + 1) / 2) << shift;
  }
  return out;
}

TEST(TextEditor, MatchIsHighlightedOnlyWhileTheFocusIsInTheFindBar) {
  Host host;
  host.start("|one foo two foo");
  host.editor.set_search_terms("foo", "");
  host.editor.open_find(false);
  host.frame();
  host.frame();
  host.key(SDL_SCANCODE_TAB);
  const ImU32 fill = halved(ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
  auto colours = drawn_colours(host);
  EXPECT_NE(std::find(colours.begin(), colours.end(), fill), colours.end());
  // With the focus back in the text the field shows the selection itself.
  host.editor.request_focus();
  host.frame();
  host.frame();
  ASSERT_TRUE(host.editor.has_focus());
  colours = drawn_colours(host);
  EXPECT_EQ(std::find(colours.begin(), colours.end(), fill), colours.end());
  EXPECT_EQ(host.marked(), "one |foo^ two foo");
}

TEST(TextEditor, LayoutJobColoursSpansAndFillsTheGaps) {
  const std::string text = "int x; // note";
  const std::vector<syntax::Span> spans = {{0, 3, syntax::Class::Type},
                                           {7, 14, syntax::Class::Comment}};
  const ImU32 normal = IM_COL32(1, 2, 3, 255);
  struct Case {
    std::size_t begin;
    std::size_t end;
    std::vector<text_field::Section> sections;
  };
  const ImU32 type = IM_COL32(120, 190, 200, 255);
  const ImU32 comment = IM_COL32(160, 160, 160, 255);
  const Case cases[] = {
      {0, 14, {{0, 3, type}, {3, 7, normal}, {7, 14, comment}}},
      {1, 9, {{1, 3, type}, {3, 7, normal}, {7, 9, comment}}},
      {4, 6, {{4, 6, normal}}},
      {5, 5, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout_job(text, &spans, c.begin, c.end, normal), c.sections) << c.begin;
  }
  EXPECT_EQ(layout_job(text, nullptr, 0, 14, normal),
            (std::vector<text_field::Section>{{0, 14, normal}}));
  EXPECT_TRUE(layout_job("", nullptr, 0, 0, normal).empty());
  EXPECT_EQ(class_colour(syntax::Class::String), IM_COL32(140, 200, 120, 255));
  EXPECT_EQ(class_colour(syntax::Class::Keyword), IM_COL32(200, 140, 220, 255));
  EXPECT_EQ(class_colour(syntax::Class::Number), IM_COL32(220, 200, 120, 255));
}

// The colour each character of the text area was drawn in, keyed by the character.
std::vector<std::pair<char32_t, ImU32>> glyph_colours(const Host& host) {
  std::vector<std::pair<char32_t, ImU32>> out;
  const ImDrawData& data = *host.gui.draw_data();
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawCmd& command : list.CmdBuffer) {
      if (command.TextureId != glyph_texture) {
        continue;
      }
      for (unsigned i = 0; i + 5 < command.ElemCount; i += 6) {
        const ImDrawIdx index = list.IdxBuffer[static_cast<int>(command.IdxOffset + i)];
        const ImDrawVert& corner = list.VtxBuffer[static_cast<int>(command.VtxOffset + index)];
        out.emplace_back(static_cast<char32_t>(corner.uv.x), corner.col);
      }
    }
  }
  return out;
}

TEST(TextEditor, SyntaxColoursFollowTyping) {
  Host host;
  syntax::Syntax rules;
  rules.keywords = {"if"};
  rules.line_comment = "#";
  host.editor.set_syntax(rules);
  host.start("i| x");
  host.type("f");
  const ImU32 keyword = IM_COL32(200, 140, 220, 255);
  const auto colours = glyph_colours(host);
  ASSERT_EQ(colours.size(), 3U);
  EXPECT_EQ(colours[0], std::pair(char32_t{'i'}, keyword));
  EXPECT_EQ(colours[1], std::pair(char32_t{'f'}, keyword));
  EXPECT_EQ(colours[2].second, ImGui::GetColorU32(ImGuiCol_Text));
  // A comment opened in front of the keyword takes it over.
  host.editor.pending_selection = std::pair{std::size_t{0}, std::size_t{0}};
  host.frame();
  host.type("#");
  for (const auto& [c, colour] : glyph_colours(host)) {
    EXPECT_EQ(colour, IM_COL32(160, 160, 160, 255)) << static_cast<char>(c);
  }
  // Without a syntax everything is in the normal colour again.
  host.editor.set_syntax(std::nullopt);
  host.frame();
  for (const auto& [c, colour] : glyph_colours(host)) {
    EXPECT_EQ(colour, ImGui::GetColorU32(ImGuiCol_Text)) << static_cast<char>(c);
  }
}

// The cells (column, row) at whose left edge a line one cell high was drawn in the text colour.
std::set<std::pair<int, int>> caret_lines(const Host& host) {
  std::set<std::pair<int, int>> cells;
  const ImVec2 origin = host.shown.response.text_area.Min;
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  const ImDrawData& data = *host.gui.draw_data();
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (int v = 0; v + 2 < list.VtxBuffer.Size; ++v) {
      const ImDrawVert& a = list.VtxBuffer[v];
      const ImDrawVert& c = list.VtxBuffer[v + 2];
      const bool thin = std::abs(c.pos.x - a.pos.x) <= 2.0F;
      const bool tall = std::abs(std::abs(c.pos.y - a.pos.y) - cell_size.y) < 0.01F;
      // Glyphs carry their character in their texture coordinates; lines do not.
      const bool untextured = a.uv.x < 1 && c.uv.x < 1;
      if (a.col == colour && c.col == colour && thin && tall && untextured) {
        const float x = (a.pos.x + c.pos.x) / 2 - origin.x;
        cells.emplace(static_cast<int>(std::lround(x / cell_size.x)),
                      static_cast<int>((std::min(a.pos.y, c.pos.y) - origin.y) / cell_size.y));
      }
    }
  }
  return cells;
}

TEST(TextEditor, ExtraCaretsAreDrawnAsLines) {
  Host host;
  host.start("|abc\ndef");
  const auto without = caret_lines(host);
  host.editor.carets = {2, 5};
  host.frame();
  const auto with = caret_lines(host);
  for (const auto& cell : {std::pair{2, 0}, std::pair{1, 1}}) {
    EXPECT_FALSE(without.contains(cell));
    EXPECT_TRUE(with.contains(cell)) << cell.first << "," << cell.second;
  }
  // They are drawn whether or not the field has the focus.
  host.gui.click(ImVec2(900, 700));
  host.frame();
  EXPECT_TRUE(caret_lines(host).contains(std::pair{2, 0}));
}

TEST(TextEditor, SeveralCaretsTypeAtOnce) {
  Host host;
  host.start("|ab\nab\nab");
  host.editor.carets = {3, 6};
  host.frame();
  host.type("x");
  EXPECT_EQ(host.text, "xab\nxab\nxab");
  EXPECT_EQ(host.marked(), "x|ab\nxab\nxab");
  EXPECT_EQ(host.editor.carets, (std::vector<std::size_t>{5, 9}));
  host.key(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(host.text, "ab\nab\nab");
  EXPECT_EQ(host.editor.carets, (std::vector<std::size_t>{3, 6}));
  EXPECT_EQ(host.changed_frames, 2);
}

// A Backspace or Delete takes one step at every caret: a whole carriage return and line feed,
// a lone line feed or one character, whatever the primary caret took.
TEST(TextEditor, SeveralCaretsRemoveWholeLineBreaks) {
  struct Case {
    const char* start;
    std::vector<std::size_t> carets;
    SDL_Scancode key;
    const char* text;
  };
  const Case cases[] = {
      {"ab\r\n|cd\nef\r\ngh\nij", {7, 12, 14}, SDL_SCANCODE_BACKSPACE, "abcdef\r\nhij"},
      {"ab|\r\ncd\nef\r\ngh\nij", {6, 9, 14}, SDL_SCANCODE_DELETE, "abcdefgh\nj"},
      {"a|bc\r\nd\r\ne", {8}, SDL_SCANCODE_BACKSPACE, "bc\r\nde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Host host;
    host.start(c.start);
    host.editor.carets = c.carets;
    host.frame();
    host.key(c.key);
    EXPECT_EQ(host.text, c.text);
  }
}

// Words "apple", "applet", "applesauce": typing "ap" offers all three.
constexpr std::string_view fruit = "apple applet applesauce\n|";

TEST(TextEditor, TypingOpensThePopupAndPastingOrDeletingDoesNot) {
  Host host;
  host.start(fruit);
  host.type("a");
  host.type("p");
  EXPECT_TRUE(host.editor.suggest.shown);
  EXPECT_EQ(host.editor.suggest.items, (std::vector<std::string>{"apple", "applesauce", "applet"}));
  EXPECT_NE(host.gui.drawn_text().find("applesauce"), std::string::npos);
  // Deleting closes it and does not reopen it.
  host.key(SDL_SCANCODE_BACKSPACE);
  EXPECT_FALSE(host.editor.suggest.shown);
  EXPECT_EQ(host.gui.drawn_text().find("applesauce"), std::string::npos);
  // Pasting a word does not open it.
  ImGui::SetClipboardText("p");
  host.key(SDL_SCANCODE_V, Modifiers{.ctrl = true});
  EXPECT_EQ(host.text, "apple applet applesauce\nap");
  EXPECT_FALSE(host.editor.suggest.shown);
  // Typing after a deletion opens it again.
  host.type("p");
  EXPECT_TRUE(host.editor.suggest.shown);
  EXPECT_EQ(host.editor.suggest.items, (std::vector<std::string>{"apple", "applesauce", "applet"}));
}

TEST(TextEditor, PopupNeverSurvivesLosingTheFocus) {
  Host host;
  host.window = ImVec2(400, 200);
  host.start(fruit);
  host.type("ap");
  ASSERT_TRUE(host.editor.suggest.shown);
  host.gui.click(ImVec2(900, 600));
  host.settle();
  EXPECT_FALSE(host.editor.suggest.shown);
  EXPECT_EQ(host.gui.drawn_text().find("applesauce"), std::string::npos);
}

TEST(TextEditor, CommandChangesCloseThePopup) {
  Host host;
  host.start(fruit);
  host.type("ap");
  ASSERT_TRUE(host.editor.suggest.shown);
  // Alt+Up moves the line: the text changed through a command only.
  host.key(SDL_SCANCODE_UP, Modifiers{.alt = true});
  EXPECT_EQ(host.text, "ap\napple applet applesauce");
  EXPECT_FALSE(host.editor.suggest.shown);
}

std::string show(const oxel_core::completion::WordList& words) {
  std::string out;
  for (const auto& entry : words) {
    out += entry.word + "=" + std::to_string(entry.count) + " ";
  }
  return out;
}

// Random typing, deleting, pasting and commands: the word counts and the syntax spans the
// editor keeps edit by edit stay equal to counting and scanning the whole text.
TEST(TextEditor, KeptWordsAndSpansMatchAFullRebuild) {
  Host host;
  syntax::Syntax rules;
  rules.keywords = {"ab", "if"};
  rules.quote = U'"';
  rules.block_comment = syntax::Block{"/*", "*/", false};
  rules.line_comment = "//";
  host.editor.set_syntax(rules);
  host.start("int ab = 1;\n/* x */ if\n\"s\" ab|c\n");
  host.type("a");
  std::mt19937_64 rng(99);
  const std::string pieces[] = {"a", "b", "ab", " ", "é", "abc ", "/*", "*/", "\"", "//", "if"};
  const SDL_Scancode keys[] = {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_DELETE, SDL_SCANCODE_LEFT,
                               SDL_SCANCODE_RIGHT,     SDL_SCANCODE_UP,     SDL_SCANCODE_RETURN,
                               SDL_SCANCODE_TAB};
  for (int step = 0; step < 300; ++step) {
    const auto choice = rng() % 10;
    if (choice < 4) {
      host.key(keys[rng() % std::size(keys)],
               Modifiers{.ctrl = rng() % 5 == 0, .shift = rng() % 4 == 0});
    } else if (choice == 4) {
      ImGui::SetClipboardText(pieces[rng() % std::size(pieces)].c_str());
      host.key(SDL_SCANCODE_V, Modifiers{.ctrl = true});
    } else {
      host.type(pieces[rng() % std::size(pieces)]);
    }
    const auto* counts = host.editor.word_counts();
    ASSERT_NE(counts, nullptr) << "step " << step;
    ASSERT_EQ(show(counts->list()), show(oxel_core::completion::collect_words(host.text)))
        << "step " << step;
    const auto* spans = host.editor.spans();
    ASSERT_NE(spans, nullptr) << "step " << step;
    ASSERT_EQ(spans->all(), rules.spans(host.text)) << "step " << step;
  }
  EXPECT_GT(host.changed_frames, 150);
}

TEST(TextEditor, OutsideChangesAreSeenByRevision) {
  Host host;
  host.start("abc|");
  host.text = "xyz xyz";
  ++host.revision;
  host.editor.clamp_cursor(textbuf::Text(host.text));
  host.frame();
  host.frame();
  EXPECT_EQ(host.shown.response.selection.caret, 3U);
  // The words of a text are counted by the frame that first shows it.
  ASSERT_NE(host.editor.word_counts(), nullptr);
  EXPECT_EQ(show(host.editor.word_counts()->list()), "xyz=2 ");
  const auto words = host.editor.words(host.rope);
  ASSERT_EQ(words.size(), 1U);
  EXPECT_EQ(words[0].word, "xyz");
  EXPECT_EQ(words[0].count, 2U);
  // A change the owner reports is followed without counting everything again.
  host.text = "xyz abcd xyz";
  host.rope.replace({4, 4}, "abcd ");
  ++host.revision;
  host.editor.note_edit(host.rope, textbuf::ByteEdit{4, 0, "abcd "}, host.revision);
  host.frame();
  ASSERT_NE(host.editor.word_counts(), nullptr);
  EXPECT_EQ(show(host.editor.word_counts()->list()), "xyz=2 abcd=1 ");
}

TEST(TextEditor, ACaretOnEachMatchBecomesTheCaretAndExtraCarets) {
  Host host;
  host.start("|ab ab ab");
  host.editor.set_search_terms("ab", "");
  host.editor.open_find(false);
  host.frame();
  host.key(SDL_SCANCODE_RETURN, Modifiers{.ctrl = true});
  EXPECT_EQ(host.marked(), "ab| ab ab");
  EXPECT_EQ(host.editor.carets, (std::vector<std::size_t>{5, 8}));
  EXPECT_FALSE(host.editor.search.open);
}

TEST(TextEditor, FindBarChangesAreFollowedLikeTyping) {
  Host host;
  syntax::Syntax rules;
  rules.keywords = {"if"};
  host.editor.set_syntax(rules);
  host.start("|foo if foo\nfoo");
  host.type("x");
  ASSERT_NE(host.editor.word_counts(), nullptr);
  host.editor.set_search_terms("foo", "if");
  host.editor.open_find(true);
  host.frame();
  host.key(SDL_SCANCODE_RETURN, Modifiers{.ctrl = true});
  EXPECT_EQ(host.text, "xif if if\nif");
  EXPECT_EQ(host.changed_frames, 2);
  EXPECT_FALSE(host.editor.suggest.shown);
  ASSERT_NE(host.editor.word_counts(), nullptr);
  EXPECT_EQ(show(host.editor.word_counts()->list()),
            show(oxel_core::completion::collect_words(host.text)));
  ASSERT_NE(host.editor.spans(), nullptr);
  EXPECT_EQ(host.editor.spans()->all(), rules.spans(host.text));
}

TEST(TextEditor, WordsAreCountedByTheFrameAfterTheOneThatFirstShowsTheText) {
  Host host;
  host.text = "alpha beta alpha\ngamma";
  host.editor.refresh_words();
  EXPECT_EQ(host.editor.word_counts(), nullptr);
  host.frame();
  // The first frame shows the text without waiting for the count.
  EXPECT_EQ(host.editor.word_counts(), nullptr);
  host.frame();
  // Counted before any edit, so the first edit only updates the counts.
  ASSERT_NE(host.editor.word_counts(), nullptr);
  EXPECT_EQ(show(host.editor.word_counts()->list()), "alpha=2 beta=1 gamma=1 ");
  host.editor.pending_selection = std::pair{std::size_t{5}, std::size_t{5}};
  host.frame();
  host.frame();
  host.type("beta");
  EXPECT_EQ(host.text, "alphabeta beta alpha\ngamma");
  ASSERT_NE(host.editor.word_counts(), nullptr);
  EXPECT_EQ(show(host.editor.word_counts()->list()),
            show(oxel_core::completion::collect_words(host.text)));
}

// Words counted aside are taken over by a frame once ready and left alone when the text shown is
// not the one counted. Edits made while they are counted (likely here: the text takes a while
// to count) do not wait for them: what they changed is recounted when the count is taken over.
// Whichever comes first, the counts are those of the text.
TEST(TextEditor, WordsCountedAsideAreTakenOverOnlyForTheTextTheyCount) {
  std::string words;
  for (int i = 0; i < 40000; ++i) {
    words += "alpha beta" + std::to_string(i % 997) + " gamma\n";
  }
  enum class Edits { None, AtStart, Spread, Replaced };
  struct Case {
    const char* what;
    std::string shown;  // the text the frames show
    Edits edits;        // made as soon as the field has the focus
  };
  const Case cases[] = {
      {"taken over when ready", words, Edits::None},
      {"an edit first", words, Edits::AtStart},
      {"edits at both ends and inside words first", words, Edits::Spread},
      {"the text replaced without an edit first", words, Edits::Replaced},
      {"another text shown", words + "omega omega\n", Edits::None},
      {"another text shown, then an edit", words + "omega omega\n", Edits::AtStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    host.text = c.shown;
    host.editor.pending_selection = std::pair{std::size_t{0}, std::size_t{0}};
    host.rope = textbuf::Text(host.text);
    host.editor.count_words_aside(textbuf::Text(words));
    host.frame();
    if (c.edits == Edits::Replaced) {
      // By the frame after the one that started the count.
      host.text = "delta delta " + words;
      ++host.revision;
    }
    host.frame();
    host.frame();
    ASSERT_TRUE(host.editor.has_focus());
    const auto select = [&](std::size_t position) {
      host.editor.pending_selection = std::pair{position, position};
      host.frame();
    };
    switch (c.edits) {
      case Edits::None:
        break;
      case Edits::AtStart:
        host.type("ab ");
        ASSERT_TRUE(host.text.starts_with("ab "));
        break;
      case Edits::Spread:
        // Joins "alpha" to a typed word, splits "gamma" at the end, and cuts through the
        // middle line's "beta…" so that one word becomes another.
        host.type("omega");
        select(host.text.size());
        host.key(SDL_SCANCODE_BACKSPACE);
        host.key(SDL_SCANCODE_BACKSPACE);
        host.key(SDL_SCANCODE_BACKSPACE);
        host.type(" ma");
        select(host.text.size() / 2);
        host.key(SDL_SCANCODE_DELETE);
        host.type("x");
        ASSERT_TRUE(host.text.starts_with("omegaalpha "));
        ASSERT_TRUE(host.text.ends_with("gam ma"));
        break;
      case Edits::Replaced:
        break;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (host.editor.word_counts() == nullptr && std::chrono::steady_clock::now() < deadline) {
      host.frame();
    }
    ASSERT_NE(host.editor.word_counts(), nullptr);
    EXPECT_EQ(show(host.editor.word_counts()->list()),
              show(oxel_core::completion::collect_words(host.text)));
  }
}

// Typing does not wait for a count aside: it runs on while the edits are made.
TEST(TextEditor, TypingWhileWordsAreCountedAsideNeverWaitsForTheCount) {
  std::string words = "\n";
  for (int i = 0; i < 400000; ++i) {
    words += "alpha beta" + std::to_string(i % 9973) + " gamma\n";
  }
  Host host;
  host.text = words;
  host.editor.pending_selection = std::pair{std::size_t{0}, std::size_t{0}};
  // The count is held until the typing is done. Had typing waited for it, the count would go
  // ahead after a minute and be there when the typing ends.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  host.rope = textbuf::Text(host.text);
  host.editor.count_words_aside(textbuf::Text(words), [released](const textbuf::Text& text) {
    released.wait_for(std::chrono::seconds(60));
    oxel_core::widget::word_index::WordIndex index;
    index.build(text);
    return index;
  });
  host.frame();
  host.type("bet");
  // Until the counts are taken over, nothing is suggested.
  EXPECT_EQ(host.editor.word_counts(), nullptr);
  EXPECT_FALSE(host.editor.suggest.shown);
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (host.editor.word_counts() == nullptr && std::chrono::steady_clock::now() < deadline) {
    host.frame();
  }
  ASSERT_NE(host.editor.word_counts(), nullptr);
  EXPECT_EQ(host.editor.word_counts()->count("bet"), 1U);
  EXPECT_EQ(host.editor.word_counts()->count("alpha"), 400000U);
  host.type("a");
  EXPECT_TRUE(host.editor.suggest.shown);
}

// The find bar's fields draw through the editor's glyphs, which hold characters above U+FFFF.
TEST(TextEditor, EmojiTypedIntoTheFindBarReachTheTextExactly) {
  const std::string grin = "\xF0\x9F\x98\x80";   // U+1F600
  const std::string party = "\xF0\x9F\x8E\x89";  // U+1F389
  Host host;
  host.start("|" + grin + " a" + grin + "\nb " + grin);
  host.editor.open_find(true);
  host.frame();
  host.type(grin);
  EXPECT_EQ(host.editor.search.find, grin);
  // The replacement field is the first item of the bar's second row.
  host.gui.context().make_current();
  const ImGuiWindow* bar =
      ImGui::FindWindowByName(oxel_core::widget::search_window_name(host.editor.id).c_str());
  ASSERT_NE(bar, nullptr);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float field = cell_size.y + style.FramePadding.y * 2;
  const float row = std::max(ImGui::GetFontSize(), field) + style.ItemSpacing.y;
  host.gui.click(ImVec2(bar->DC.CursorStartPos.x + 20, bar->DC.CursorStartPos.y + row + 4));
  host.settle();
  host.type(party);
  EXPECT_EQ(host.editor.search.replacement, party);
  const int changed_before = host.changed_frames;
  host.key(SDL_SCANCODE_RETURN, Modifiers{.ctrl = true});
  EXPECT_EQ(host.text, party + " a" + party + "\nb " + party);
  EXPECT_EQ(host.changed_frames, changed_before + 1);
  EXPECT_FALSE(host.editor.search.open);
}

TEST(TextEditor, EnterInTheFindFieldClosesTheFindOnlyBarAndTypesNothing) {
  Host host;
  host.start("|ab cd ab");
  host.editor.open_find(false);
  host.frame();
  host.type("ab");
  host.key(SDL_SCANCODE_TAB);
  EXPECT_EQ(host.editor.search.find, "ab");
  EXPECT_TRUE(host.editor.search.open);
  host.key(SDL_SCANCODE_RETURN);
  EXPECT_EQ(host.editor.search.find, "ab");
  EXPECT_FALSE(host.editor.search.open);
  EXPECT_EQ(host.text, "ab cd ab");
  // Tab went to the first match after the caret, Enter wrapped to the one after it.
  EXPECT_EQ(host.marked(), "|ab^ cd ab");
}

TEST(TextEditor, WrapOffKeepsLinesWholeAndScrollsSideways) {
  for (const bool wrap : {true, false}) {
    Host host;
    host.editor.wrap = wrap;
    host.start("|" + std::string(200, 'x') + "\nend");
    // The window holds fewer than 80 columns: wrapped, position 200 lies rows further down.
    const ImRect cell = host.shown.response.laid_out.rect(200);
    EXPECT_EQ(cell.Min.y == 0, !wrap) << wrap;
    host.key(SDL_SCANCODE_END);
    host.frame();
    const ImRect caret = host.shown.response.laid_out.screen_rect(200);
    const ImRect area = host.shown.response.text_area;
    EXPECT_GE(caret.Min.x, area.Min.x) << wrap;
    EXPECT_LE(caret.Min.x, area.Max.x) << wrap;
    EXPECT_EQ(caret.Min.y == area.Min.y, !wrap) << wrap;
  }
}

TEST(TextEditor, GivenRowsFixTheHeight) {
  Host host;
  host.editor.rows = 3;
  host.start("|a\nb\nc\nd\ne");
  EXPECT_FLOAT_EQ(host.shown.response.text_area.GetHeight(), 3 * cell_size.y);
  host.editor.rows.reset();
  host.frame();
  EXPECT_GT(host.shown.response.text_area.GetHeight(), 10 * cell_size.y);
}

TEST(TextEditor, ViewsWithDifferentIdsKeepTheirOwnState) {
  TextEditor one(1);
  TextEditor two(2);
  EXPECT_NE(one.field_id(), two.field_id());
  EXPECT_NE(oxel_core::widget::suggest::window_name(1), oxel_core::widget::suggest::window_name(2));
}

}  // namespace
