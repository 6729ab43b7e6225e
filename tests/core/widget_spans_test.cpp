// Incremental syntax spans: after any edit they equal a scan of the whole new text.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "oxel_core/widget/spans.h"
#include "textbuf/text.h"

namespace {

namespace syntax = oxel_core::syntax;
using oxel_core::widget::spans::SpanList;
using oxel_core::widget::spans::update;
using textbuf::Extent;

syntax::Syntax c_like(bool nested) {
  syntax::Syntax s;
  s.quote = U'"';
  s.escape = U'\\';
  s.block_comment = syntax::Block{"/*", "*/", nested};
  s.line_comment = "//";
  s.keywords = {"if", "for", "return"};
  s.types = {"int", "Vec"};
  return s;
}

std::string show(const std::vector<syntax::Span>& spans) {
  std::string out;
  for (const auto& span : spans) {
    out += std::to_string(span.start) + "-" + std::to_string(span.end) + ":" +
           std::to_string(static_cast<int>(span.cls)) + " ";
  }
  return out;
}

// Applies the edit to `text` and to spans of it, and checks against a full scan.
void check_edit(const syntax::Syntax& s, std::string text, std::size_t start, std::size_t removed,
                const std::string& inserted) {
  std::vector<syntax::Span> spans = s.spans(text);
  text.replace(start, removed, inserted);
  update(s, text, Extent{start, removed, inserted.size()}, spans);
  EXPECT_EQ(show(spans), show(s.spans(text))) << text;
}

TEST(WidgetSpans, EditsThatChangeWhatFollows) {
  struct Case {
    std::string text;
    std::size_t start;
    std::size_t removed;
    std::string inserted;
  };
  const std::string code = "int a = 1;\nif (a) {\n  return \"x\";\n}\n// done\nfor x\n";
  const Case cases[] = {
      {code, 0, 0, "/*"},                        // opens a comment over everything
      {"/*" + code + "*/\nint z;\n", 0, 2, ""},  // removes the opening of one
      {code, 19, 0, "\""},                       // opens a string across lines
      {code, code.size(), 0, "int"},             // types at the end
      {code, 4, 1, "return"},                    // a word becomes a keyword
      {code, 11, 0, "\n\n"},                     // new lines between lines
      {code, 10, 1, ""},                         // joins two lines
      {"a // b\nc\n", 2, 0, "/"},                // inside a line comment
      {"x \"abc\\\ndef\" y\nint\n", 6, 1, ""},   // removes an escape before a line feed
  };
  for (const Case& c : cases) {
    check_edit(c_like(false), c.text, c.start, c.removed, c.inserted);
    check_edit(c_like(true), c.text, c.start, c.removed, c.inserted);
  }
}

TEST(WidgetSpans, FarAwayAgreementGrowsTheScan) {
  // The comment opened at the top closes only after several screens of text.
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    text += "int value = " + std::to_string(i) + "; // note\n";
  }
  text += "*/\nreturn 1;\n";
  check_edit(c_like(false), text, 0, 0, "/*");
}

TEST(WidgetSpans, MarkersWithLineFeedsScanEverything) {
  syntax::Syntax s = c_like(false);
  s.block_comment = syntax::Block{"<\n", ">", false};
  check_edit(s, "a <\nb> int\nc\n", 5, 0, "x");
}

std::string random_code(std::mt19937_64& rng, std::size_t length) {
  static const std::vector<std::string> pieces = {"int", "if",     " ",  " ",  "\n", "\n",  "x",
                                                  "1",   "\"",     "\\", "/*", "*/", "/",   "*",
                                                  "//",  "return", "é",  "日", ";",  "Vec", "0x1F"};
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    out += pieces[rng() % pieces.size()];
  }
  return out;
}

std::size_t boundary(const std::string& text, std::size_t byte) {
  while (byte > 0 && byte < text.size() &&
         (static_cast<unsigned char>(text[byte]) & 0xC0U) == 0x80U) {
    --byte;
  }
  return byte;
}

TEST(WidgetSpans, RandomEditsMatchAFullScan) {
  for (const bool nested : {false, true}) {
    const syntax::Syntax s = c_like(nested);
    std::mt19937_64 rng(nested ? 77 : 1234);
    std::string text = random_code(rng, 3000);
    std::vector<syntax::Span> spans = s.spans(text);
    for (int step = 0; step < 1500; ++step) {
      const std::size_t start = boundary(text, rng() % (text.size() + 1));
      const std::size_t end = boundary(text, std::min(text.size(), start + rng() % 10));
      const std::string inserted = random_code(rng, rng() % 4);
      text.replace(start, end - start, inserted);
      update(s, text, Extent{start, end - start, inserted.size()}, spans);
      ASSERT_EQ(show(spans), show(s.spans(text))) << "step " << step << " nested " << nested;
    }
  }
}

// Over a rope of tiny leaves, with a text longer than the first window, so that the scan's
// windows are cut from the rope and grow past unclosed comments and strings.
TEST(WidgetSpans, RopeEditsMatchAFullScan) {
  for (const bool nested : {false, true}) {
    const syntax::Syntax s = c_like(nested);
    std::mt19937_64 rng(nested ? 5 : 6);
    std::string text = random_code(rng, 12000);
    textbuf::Text rope(text, textbuf::Shape{64, 16});
    SpanList spans(s.spans(text));
    for (int step = 0; step < 300; ++step) {
      const std::size_t start = boundary(text, rng() % (text.size() + 1));
      const std::size_t end = boundary(text, std::min(text.size(), start + rng() % 10));
      const std::string inserted = random_code(rng, rng() % 4);
      text.replace(start, end - start, inserted);
      rope.replace({start, end}, inserted);
      update(s, rope, Extent{start, end - start, inserted.size()}, spans);
      ASSERT_EQ(show(spans.all()), show(s.spans(text))) << "step " << step << " nested " << nested;
    }
  }
}

// A whole rope scanned window by window gives the whole text's scan, whatever the window size:
// windows end inside comments and strings and grow past long ones.
TEST(WidgetSpans, AScanOfARopeInWindowsIsTheFullScan) {
  for (const bool nested : {false, true}) {
    const syntax::Syntax s = c_like(nested);
    std::mt19937_64 rng(nested ? 9 : 10);
    const std::string text = random_code(rng, 6000) + "/*\n" + random_code(rng, 300);
    for (const std::size_t piece : {1U, 40U, 300U, 1U << 20U}) {
      const textbuf::Text rope(text, textbuf::Shape{64, 16});
      EXPECT_EQ(show(oxel_core::widget::spans::scan(s, rope, piece).all()), show(s.spans(text)))
          << "piece " << piece << " nested " << nested;
    }
  }
}

// The same with chunks of a few spans, so that edits meet every chunk boundary; the queries
// answer as a plain list of the spans would.
TEST(WidgetSpans, SmallChunksFollowEditsAndAnswerAsAPlainList) {
  const syntax::Syntax s = c_like(false);
  for (const std::size_t chunk : {1U, 3U, 8U}) {
    std::mt19937_64 rng(chunk);
    std::string text = random_code(rng, 2000);
    SpanList spans(s.spans(text), chunk);
    for (int step = 0; step < 600; ++step) {
      const std::size_t start = boundary(text, rng() % (text.size() + 1));
      const std::size_t end = boundary(text, std::min(text.size(), start + rng() % 30));
      const std::string inserted = random_code(rng, rng() % 40);
      text.replace(start, end - start, inserted);
      update(s, text, Extent{start, end - start, inserted.size()}, spans);
      const std::vector<syntax::Span> plain = s.spans(text);
      ASSERT_EQ(show(spans.all()), show(plain)) << "step " << step << " chunk " << chunk;
      ASSERT_EQ(spans.size(), plain.size());
      const std::size_t begin = rng() % (text.size() + 1);
      const std::size_t stop = begin + rng() % 200;
      std::vector<syntax::Span> overlapping;
      std::optional<syntax::Span> covering;
      for (const syntax::Span& span : plain) {
        if (span.end > begin && span.start < stop) {
          overlapping.push_back(span);
        }
        if (span.start <= begin && begin < span.end) {
          covering = span;
        }
      }
      ASSERT_EQ(show(spans.overlapping(begin, stop)), show(overlapping)) << "step " << step;
      ASSERT_EQ(spans.covering(begin), covering) << "step " << step;
    }
  }
}

}  // namespace
