#include "oxel_core/syntax.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "oxel_core/syntax_loader.h"
#include "oxel_core/unicode.h"
#include "pairfile/pairfile.h"
#include "test_support/special_files.h"
#include "test_support/temp_dir.h"

namespace {

namespace syntax = oxel_core::syntax;
namespace unicode = oxel_core::unicode;
using syntax::Class;
using syntax::Span;
using syntax::Syntax;

// A load error is recorded as a non-fatal failure and an empty Syntax is returned, so the caller
// runs on and its own comparison may fail too. The fatal macros return without a value, so they
// cannot be used in a function that returns one.
Syntax must_parse(std::string_view content) {
  auto parsed = Syntax::parse(content);
  if (const auto* error = std::get_if<syntax::LoadError>(&parsed)) {
    ADD_FAILURE() << "load error: " << error->what;
    return {};
  }
  return std::get<Syntax>(std::move(parsed));
}

// Copying into a std::set makes the text independent of the order in which the WordSet iterates:
// the words if and else come out as "else,if".
std::string sorted_words(const syntax::WordSet& words) {
  const std::set<std::string> sorted(words.begin(), words.end());
  std::string out;
  for (const auto& word : sorted) {
    out += (out.empty() ? "" : ",") + word;
  }
  return out;
}

std::string utf8(char32_t c) {
  std::string out;
  base::utf8::append(out, c);
  return out;
}

// Every field on one line, or "error:<what>".
std::string describe(const std::variant<Syntax, syntax::LoadError>& result) {
  if (const auto* error = std::get_if<syntax::LoadError>(&result)) {
    return "error:" + error->what;
  }
  const auto& s = std::get<Syntax>(result);
  std::string out = "ext=";
  for (const auto& ext : s.extensions) {
    out += ext + ";";
  }
  // An unset optional is written as a dash, while an empty list leaves nothing after its equals
  // sign.
  out += " quote=" + (s.quote ? utf8(*s.quote) : "-");
  out += " escape=" + (s.escape ? utf8(*s.escape) : "-");
  out += " block=" + (s.block_comment ? s.block_comment->open + "|" + s.block_comment->close +
                                            (s.block_comment->nested ? "|nested" : "")
                                      : "-");
  out += " keywords=" + sorted_words(s.keywords) + " types=" + sorted_words(s.types);
  out += " line=" + (s.line_comment ? "[" + *s.line_comment + "]" : "-");
  return out;
}

struct ParseCase {
  const char* name;
  std::string_view content;
  std::string expected;
};

const ParseCase parse_cases[] = {
    {"nothing set", "", "ext= quote=- escape=- block=- keywords= types= line=-"},
    {"every key",
     "extensions md markdown\nkeywords if else\ntypes int\nline_comment //\n"
     "block_comment /* */ nested\nstrings \" \\\n",
     "ext=md;markdown; quote=\" escape=\\ block=/*|*/|nested keywords=else,if types=int line=[//]"},
    {"extensions keep order and repeats", "extensions b a b",
     "ext=b;a;b; quote=- escape=- block=- keywords= types= line=-"},
    {"keyword repeats collapse, Unicode blanks split", "keywords if\u00A0if\u3000fi",
     "ext= quote=- escape=- block=- keywords=fi,if types= line=-"},
    {"unknown keys ignored", "colour red\nextensions c",
     "ext=c; quote=- escape=- block=- keywords= types= line=-"},
    {"line comment keeps inner blanks", "line_comment --  |  ",
     "ext= quote=- escape=- block=- keywords= types= line=[--  |]"},
    {"line comment of blanks only means none", "line_comment \t \nextensions x",
     "ext=x; quote=- escape=- block=- keywords= types= line=-"},
    {"nested among later words", "block_comment {- -} x nested",
     "ext= quote=- escape=- block={-|-}|nested keywords= types= line=-"},
    {"nested must be exact", "block_comment /* */ Nested nested_",
     "ext= quote=- escape=- block=/*|*/ keywords= types= line=-"},
    {"nested as a marker is a marker", "block_comment nested */",
     "ext= quote=- escape=- block=nested|*/ keywords= types= line=-"},
    {"strings take first characters", "strings «» ¬x extra",
     "ext= quote=« escape=¬ block=- keywords= types= line=-"},
    {"strings without escape", "strings '",
     "ext= quote=' escape=- block=- keywords= types= line=-"},
    {"block comment of one word", "block_comment /*", "error:block_comment"},
    {"block comment of blanks", "block_comment   ", "error:block_comment"},
    {"strings of blanks", "extensions c\nstrings \t", "error:strings"},
    {"duplicate key", "extensions a\nextensions b",
     "error:" + std::string(pairfile::message(pairfile::ReadError::DuplicateKey))},
    {"two lines starting with a blank", " one\n two\nextensions md",
     "error:" + std::string(pairfile::message(pairfile::ReadError::DuplicateKey))},
    {"invalid UTF-8", "extensions md\nkeywords \xC3",
     "error:" + std::string(pairfile::message(pairfile::ReadError::Utf8))},
};

TEST(SyntaxParseTest, ReadsEveryKey) {
  for (const auto& c : parse_cases) {
    EXPECT_EQ(describe(Syntax::parse(c.content)), c.expected) << c.name;
  }
}

TEST(SyntaxParseTest, LoadReadsTheFile) {
  const test_support::TempDir dir;
  const auto file = dir.write("c.oxel", "extensions c h\r\nline_comment //\r\n");
  // The file has CRLF line ends, and the expected text shows that the carriage return ends up in
  // neither the last extension nor the comment marker.
  EXPECT_EQ(describe(syntax::load(file)),
            "ext=c;h; quote=- escape=- block=- keywords= types= line=[//]");
  // The files are written while this table is built. The big file is one byte over the limit and
  // holds nothing but line feeds, so its size is the only thing wrong with it.
  const std::pair<std::filesystem::path, std::string> failures[] = {
      {dir.path() / "missing.oxel", "error:No such file or directory (os error 2)"},
      {dir.path(), "error:not a regular file"},
      {dir.write("big.oxel", std::string(syntax::max_definition_size + 1, '\n')),
       "error:File too large (os error 27)"},
      {dir.write("bytes.oxel", "keywords \xff\n"),
       "error:" + std::string(pairfile::message(pairfile::ReadError::Utf8))},
  };
  for (const auto& [path, expected] : failures) {
    EXPECT_EQ(describe(syntax::load(path)), expected) << path;
  }
}

// The text with each span written as [<class letter>:<covered text>].
std::string render(std::string_view text, const std::vector<Span>& spans) {
  static constexpr char class_letters[] = {'C', 'S', 'K', 'T', 'N'};
  std::string out;
  std::size_t at = 0;
  for (const auto& span : spans) {
    out.append(text.substr(at, span.start - at));
    out += '[';
    out += class_letters[static_cast<int>(span.cls)];
    out += ':';
    out.append(text.substr(span.start, span.end - span.start));
    out += ']';
    at = span.end;
  }
  out.append(text.substr(at));
  return out;
}

constexpr std::string_view c_like_spec =
    "keywords if return\ntypes int\nline_comment //\nblock_comment /* */\nstrings \" \\\n";
constexpr std::string_view nested_spec =
    "keywords if\nline_comment //\nblock_comment /* */ nested\nstrings \" \\\n";
constexpr std::string_view no_escape_spec = "keywords if\nstrings \"\n";
constexpr std::string_view same_markers_spec = "block_comment -- -- nested\n";
constexpr std::string_view wide_spec = "keywords if\nline_comment №\nstrings « ¬\n";
constexpr std::string_view word_marker_spec = "line_comment rem\nkeywords if\n";

struct SpanCase {
  const char* name;
  std::string_view definition;
  std::string_view text;
  std::string expected;
};

const SpanCase span_cases[] = {
    {"empty text", c_like_spec, "", ""},
    {"keyword inside identifier", c_like_spec, "if iffy _if if_x x_if if",
     "[K:if] iffy _if if_x x_if [K:if]"},
    {"underscore joins a word", c_like_spec, "int_x int _int", "int_x [T:int] _int"},
    {"case-sensitive words", c_like_spec, "If IF Int", "If IF Int"},
    {"numbers", c_like_spec, "0x1F 12px 3.14 x1 7", "[N:0x1F] [N:12px] [N:3].[N:14] x1 [N:7]"},
    {"non-ASCII digit starts no number", c_like_spec, "\u0663a \u0663 9\u0663",
     "\u0663a \u0663 [N:9\u0663]"},
    {"non-ASCII letters join words", c_like_spec, "ifé éif if—if", "ifé éif [K:if]—[K:if]"},
    {"line comment to the line feed", c_like_spec, "x // if\ny", "x [C:// if]\ny"},
    {"line comment keeps the carriage return", c_like_spec, "a // c\r\nb", "a [C:// c\r]\nb"},
    {"line comment marker at the very end", c_like_spec, "x //", "x [C://]"},
    {"line comment wins over block comment", c_like_spec, "///* x */\nif", "[C:///* x */]\n[K:if]"},
    {"block ends at the first close", c_like_spec, "/* a /* b */ c */ if",
     "[C:/* a /* b */] c */ [K:if]"},
    {"nested block ends at the outer close", nested_spec, "/* a /* b */ c */ if",
     "[C:/* a /* b */ c */] [K:if]"},
    {"nested block unclosed", nested_spec, "/* a /* b */ if", "[C:/* a /* b */ if]"},
    {"block unclosed", c_like_spec, "x /* if\nif", "x [C:/* if\nif]"},
    {"block markers do not overlap", c_like_spec, "/*/ if */ if", "[C:/*/ if */] [K:if]"},
    {"empty block", c_like_spec, "/**/if", "[C:/**/][K:if]"},
    {"block spans lines", nested_spec, "a/*\n/*\n*/\n*/b", "a[C:/*\n/*\n*/\n*/]b"},
    {"close tested before open", same_markers_spec, "-- a -- b --", "[C:-- a --] b [C:--]"},
    {"escaped quote continues the string", c_like_spec, "\"a\\\"b\" if", "[S:\"a\\\"b\"] [K:if]"},
    {"escaped escape", c_like_spec, "\"a\\\\\" if", "[S:\"a\\\\\"] [K:if]"},
    {"unclosed string runs to the end", c_like_spec, "x \"abc\nif", "x [S:\"abc\nif]"},
    {"escape at the very end", c_like_spec, "\"ab\\", "[S:\"ab\\]"},
    {"escape before a wide character", c_like_spec, "\"\\é\" if", "[S:\"\\é\"] [K:if]"},
    {"no escape defined", no_escape_spec, "\"a\\\" if\"", "[S:\"a\\\"] [K:if][S:\"]"},
    {"markers inside strings", c_like_spec, "\"// /* x\" int", "[S:\"// /* x\"] [T:int]"},
    {"quotes inside comments", c_like_spec, "// \"x\n\"y\"", "[C:// \"x]\n[S:\"y\"]"},
    {"wide markers", wide_spec, "«a¬«b« if № «x", "[S:«a¬«b«] [K:if] [C:№ «x]"},
    {"word marker starts words, not inside them", word_marker_spec, "rem if\nremark if\nxrem if",
     "[C:rem if]\n[C:remark if]\nxrem [K:if]"},
};

TEST(SyntaxSpansTest, CutsTextsByTheRules) {
  for (const auto& c : span_cases) {
    const Syntax s = must_parse(c.definition);
    EXPECT_EQ(render(c.text, s.spans(c.text)), c.expected) << c.name;
  }
}

TEST(SyntaxSpansTest, EmptyLineCommentNeverStallsTheScan) {
  // Loaded from a value of blanks only: no line comment at all.
  const Syntax loaded = must_parse("line_comment  \t\nkeywords if\n");
  // Absent rather than empty: the parser does not store a marker of no length.
  EXPECT_FALSE(loaded.line_comment.has_value());
  EXPECT_EQ(render("a\n\nif", loaded.spans("a\n\nif")), "a\n\n[K:if]");
  // Set by hand, an empty marker is ignored as well.
  Syntax by_hand = loaded;
  // An empty marker would match at every position. In front of a line feed the comment would then
  // have no length either, and a scan that continued from its end would stay at the same place
  // forever.
  by_hand.line_comment = "";
  // An empty opening marker that matched would turn the text into a comment from its first
  // character.
  by_hand.block_comment = syntax::Block{"", "", true};
  EXPECT_EQ(render("a\n\nif\n", by_hand.spans("a\n\nif\n")), "a\n\n[K:if]\n");
}

// The cutting rules applied literally, one character at a time.
class Reference {
 public:
  // Keeps a reference to the syntax and a view of the text, so both must outlive the object.
  Reference(const Syntax& s, std::string_view text) : s_(s), text_(text) {}

  // Call once per object: out_ is not cleared, so a second call would append the same spans again.
  std::vector<Span> spans() {
    std::size_t at = 0;
    while (at < text_.size()) {
      at = step(at);
    }
    return out_;
  }

 private:
  // Empty markers never match, which is the rule the test with the hand-set markers expects of
  // Syntax. The position may equal the text size but must not exceed it, or substr throws.
  bool starts(std::size_t at, std::string_view marker) const {
    return !marker.empty() && text_.substr(at).starts_with(marker);
  }
  // decode moves the position it is given past one character; here that is the by-value parameter,
  // so the caller's position stays as it was.
  std::size_t next(std::size_t at) const {
    base::utf8::decode(text_, at);
    return at;
  }
  char32_t char_at(std::size_t at) const { return base::utf8::decode(text_, at); }

  std::size_t step(std::size_t at) {
    if (s_.line_comment && starts(at, *s_.line_comment)) {
      std::size_t end = at;
      // The line feed stays outside the comment, but a carriage return before it is covered.
      while (end < text_.size() && text_[end] != '\n') {
        end = next(end);
      }
      return add(at, end, Class::Comment);
    }
    if (s_.block_comment && starts(at, s_.block_comment->open)) {
      // The search for the close begins behind the opening marker, so the two cannot share a
      // character.
      return add(at, block_end(at + s_.block_comment->open.size()), Class::Comment);
    }
    if (s_.quote && char_at(at) == *s_.quote) {
      return add(at, string_end(next(at)), Class::String);
    }
    // The word is consumed whole even when it gets no colour. That keeps markers and keywords from
    // being found inside it: "xrem" is passed in one step, while "remark" has already matched the
    // marker "rem" above.
    if (unicode::is_word_char(char_at(at))) {
      std::size_t end = at;
      while (end < text_.size() && unicode::is_word_char(char_at(end))) {
        end = next(end);
      }
      const std::string word(text_.substr(at, end - at));
      // Only an ASCII digit in front makes a number; what follows may be any word character, so
      // "0x1F" and "12px" are single numbers.
      if (word[0] >= '0' && word[0] <= '9') {
        return add(at, end, Class::Number);
      }
      // Looked up before the types, so a word in both sets is a keyword.
      if (s_.keywords.count(word)) {
        return add(at, end, Class::Keyword);
      }
      return s_.types.count(word) ? add(at, end, Class::Type) : end;
    }
    return next(at);
  }

  std::size_t block_end(std::size_t at) const {
    const auto& b = *s_.block_comment;
    for (int depth = 1; at < text_.size();) {
      // Tested before the open, otherwise equal markers would only ever raise the depth.
      if (starts(at, b.close)) {
        at += b.close.size();
        if (--depth == 0) {
          return at;
        }
      } else if (b.nested && starts(at, b.open)) {
        at += b.open.size();
        ++depth;
      } else {
        at = next(at);
      }
    }
    return text_.size();
  }

  // Takes the position behind the opening quote and returns the one behind the closing quote. Line
  // feeds do not end a string, so an unclosed one covers the rest of the text.
  std::size_t string_end(std::size_t at) const {
    while (at < text_.size()) {
      const char32_t c = char_at(at);
      at = next(at);
      // The escape is tested before the quote. When both are the same character, the closing
      // branch is never reached and the string runs to the end of the text.
      if (s_.escape && c == *s_.escape) {
        // Skips the escaped character whole, however many bytes it has. With the escape as the
        // last character there is nothing to skip, and decoding there would start past the end.
        at = at < text_.size() ? next(at) : at;
      } else if (c == *s_.quote) {
        return at;
      }
    }
    return text_.size();
  }

  // Returns the end so that step can record a span and give the next position in one expression.
  std::size_t add(std::size_t start, std::size_t end, Class cls) {
    out_.push_back({start, end, cls});
    return end;
  }

  const Syntax& s_;
  std::string_view text_;
  std::vector<Span> out_;
};

// UTF-8 continuation bytes have the form 10xxxxxx. In "é" (C3 A9) offset 0 is a boundary, since C3
// & C0 is C0, and offset 1 is not, since A9 & C0 is 80. The size is compared first because no byte
// can be read there.
bool on_boundary(std::string_view text, std::size_t byte) {
  return byte == text.size() || (static_cast<unsigned char>(text[byte]) & 0xC0) != 0x80;
}

TEST(SyntaxSpansTest, RandomTextsMatchTheLiteralRules) {
  const std::string_view definitions[] = {
      c_like_spec,
      nested_spec,
      no_escape_spec,
      same_markers_spec,
      wide_spec,
      word_marker_spec,
      "keywords if é\nline_comment //\nblock_comment « » nested\nstrings \\ \\\n",
  };
  const std::string_view pieces[] = {"/*", "*/", "//",  "/", "*", "\"", "\\", "\n", "\r",
                                     " ",  "if", "int", "x", "_", "9",  ".",  "é",  "€",
                                     "𝄞",  "٣",  "«",   "»", "¬", "№",  "—",  "--", "rem"};
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    const Syntax s = must_parse(definitions[round % std::size(definitions)]);
    std::string text;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      text += pieces[random() % std::size(pieces)];
    }
    const auto spans = s.spans(text);
    std::size_t previous_end = 0;
    for (const auto& span : spans) {
      ASSERT_LE(previous_end, span.start) << text;
      ASSERT_LT(span.start, span.end) << text;
      ASSERT_LE(span.end, text.size()) << text;
      ASSERT_TRUE(on_boundary(text, span.start) && on_boundary(text, span.end)) << text;
      previous_end = span.end;
    }
    ASSERT_EQ(render(text, spans), render(text, Reference(s, text).spans())) << text;
  }
}

TEST(SyntaxSpansTest, LargeWordSetsFindEveryWord) {
  Syntax s;
  std::string text;
  for (int i = 0; i < 300; ++i) {
    // Lengths from 2 to 20 bytes, so short and long words alike are looked up.
    const std::string word =
        "k" + std::string(static_cast<std::size_t>(i % 19), 'a') + std::to_string(i);
    (i % 3 == 0 ? s.types : s.keywords).insert(word);
    // Each word appears once alone and twice as part of a longer word, with x behind it and with
    // an underscore in front, and only the first may be coloured.
    text += word + " " + word + "x _" + word + " ";
  }
  s.keywords.insert("both");
  s.types.insert("both");
  text += "both k kk";
  const auto spans = s.spans(text);
  // One span for each of the 300 generated words and one for "both"; the trailing "k" and "kk" are
  // in neither set.
  EXPECT_EQ(spans.size(), 301u);
  // The last span is "both", which is in the keywords and in the types.
  EXPECT_EQ(spans.back().cls, Class::Keyword);
  EXPECT_EQ(render(text, spans), render(text, Reference(s, text).spans()));
}

struct DirectoryCase {
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;
  std::optional<std::string> expected;
};

// XDG_CONFIG_HOME wins over HOME and is used as given, even when relative; HOME adds ".config" in
// between. With neither set there is no directory.
TEST(SyntaxDirectoryTest, FollowsTheEnvironment) {
  const DirectoryCase cases[] = {
      {"/cfg", "/home/u", "/cfg/oxel/syntax"},
      {std::nullopt, "/home/u", "/home/u/.config/oxel/syntax"},
      {"relative/cfg", "/home/u", "relative/cfg/oxel/syntax"},
      {"/cfg", std::nullopt, "/cfg/oxel/syntax"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto dir = syntax::directory({c.xdg_config_home, c.home});
    EXPECT_EQ(dir ? std::optional(dir->string()) : std::nullopt, c.expected)
        << c.xdg_config_home.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

TEST(SyntaxDirectoryTest, ReadsTheProcessEnvironment) {
  // Taken before the first change, since the environment is shared by the whole process and later
  // tests should find it as it was.
  const auto saved = syntax::env_from_process();
  setenv("XDG_CONFIG_HOME", "/xdg/test", 1);
  setenv("HOME", "/home/test", 1);
  const auto set = syntax::env_from_process();
  unsetenv("XDG_CONFIG_HOME");
  const auto unset = syntax::env_from_process();
  const auto restore = [](const char* name, const std::optional<std::string>& value) {
    // A variable that was unset must be removed again; setting it to an empty string would leave
    // it present.
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  };
  restore("XDG_CONFIG_HOME", saved.xdg_config_home);
  restore("HOME", saved.home);
  EXPECT_EQ(set.xdg_config_home, "/xdg/test");
  EXPECT_EQ(set.home, "/home/test");
  EXPECT_EQ(unset.xdg_config_home, std::nullopt);
}

// Only the file name counts, so the dot in "/a.md/notes" is ignored. Unlike std::filesystem, a
// leading dot counts as well: ".bashrc" has the extension "bashrc". An empty extension or one that
// is not valid UTF-8 gives none.
TEST(SyntaxForPathTest, ExtensionIsTheTextAfterTheLastDot) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"notes.md", "md"},       {"/a/b/notes.MD", "MD"},
      {"md", std::nullopt},     {"/a.md/notes", std::nullopt},
      {"x.tar.gz", "gz"},       {".bashrc", "bashrc"},
      {"notes.", std::nullopt}, {"notes.\xff", std::nullopt},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(syntax::extension(path), expected) << path;
  }
}

// A user configuration directory in a fresh temporary directory.
struct Config {
  // Must stay declared before env, whose initialiser reads its path.
  test_support::TempDir dir;
  // HOME is left unset, so a lookup cannot fall back to the real user's definitions.
  syntax::Env env{dir.path().string(), std::nullopt};
  std::filesystem::path write(std::string_view name, std::string_view content) const {
    return dir.write("oxel/syntax/" + std::string(name), content);
  }
};

// The keywords of the definition found for `file`, as a name for it; "none" without one.
std::string found(const std::filesystem::path& file, const syntax::Env& env) {
  // A definition that is found but has no keywords gives an empty string, not "none".
  const auto s = syntax::for_path(file, env);
  return s ? sorted_words(s->keywords) : "none";
}

TEST(SyntaxForPathTest, MatchesExtensionsExactly) {
  const Config config;
  config.write("markdown.oxel", "extensions md markdown\nkeywords mdfile\n");
  const std::pair<std::string, std::string> cases[] = {
      {"notes.md", "mdfile"}, {"/elsewhere/x.markdown", "mdfile"},
      {"notes.MD", "none"},   {"md", "none"},
      {"notes.mdx", "none"},  {"notes", "none"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(found(path, config.env), expected) << path;
  }
}

TEST(SyntaxForPathTest, FirstFileInTheListingWins) {
  const Config config;
  config.write("a.oxel", "extensions md\nkeywords first_a\n");
  config.write("b.oxel", "extensions txt md\nkeywords first_b\n");
  // The order of a directory listing is unspecified, so the test asks the file system which file
  // comes first instead of assuming a.oxel.
  std::string listed_first;
  for (const auto& entry : std::filesystem::directory_iterator(config.dir.path() / "oxel/syntax")) {
    listed_first = entry.path().filename() == "a.oxel" ? "first_a" : "first_b";
    break;
  }
  EXPECT_EQ(found("notes.md", config.env), listed_first);
  // Only b.oxel lists txt, so a.oxel must be passed over even if it is listed first.
  EXPECT_EQ(found("notes.txt", config.env), "first_b");
}

TEST(SyntaxForPathTest, SkipsBrokenDefinitionsAndOtherEntries) {
  const Config config;
  // The two lines that begin with a blank count as a duplicate key, which makes the whole file
  // fail to load.
  config.write("dup.oxel", "extensions md\nkeywords broken\n x\n y\n");
  config.write("block.oxel", "extensions md\nkeywords broken\nblock_comment /*\n");
  config.write("strings.oxel", "extensions md\nkeywords broken\nstrings  \n");
  config.write("bytes.oxel", "extensions md\nkeywords broken\xff\n");
  // This file and the next two are valid definitions of md; only their names, which do not end in
  // ".oxel" exactly, keep them out.
  config.write("upper.OXEL", "extensions md\nkeywords wrong_name\n");
  config.write("backup.oxel.bak", "extensions md\nkeywords wrong_name\n");
  config.write("plain", "extensions md\nkeywords wrong_name\n");
  std::filesystem::create_directories(config.dir.path() / "oxel/syntax/folder.oxel");
  // Checked before a good file exists. With one present, the listing could reach it first and hide
  // a broken file being accepted.
  EXPECT_EQ(found("notes.md", config.env), "none");
  config.write("good.oxel", "extensions md\nkeywords good\n");
  EXPECT_EQ(found("notes.md", config.env), "good");
}

// A definition of md padded with a line the reader skips to `size` bytes.
std::string padded_definition(std::size_t size) {
  std::string text = "extensions md\nkeywords padded\n";
  // The first two lines take 30 bytes and the line feed one. For a size of 100 that leaves 69
  // fillers: 30 + 69 + 1 = 100. A size below 31 would make the unsigned subtraction wrap.
  text += std::string(size - text.size() - 1, 'x') + "\n";
  return text;
}

TEST(SyntaxForPathTest, ReadsOnlyRegularFilesUpToTheLimit) {
  const struct {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture and get the configuration as an
    // argument. A failed ASSERT inside one leaves only that lambda, and the loop goes on.
    void (*make)(const Config& config, const std::filesystem::path& entry);
    const char* expected;
  } cases[] = {
      {"a FIFO",
       [](const Config&, const std::filesystem::path& entry) {
         ASSERT_TRUE(test_support::make_fifo(entry));
       },
       "none"},
      {"a socket",
       [](const Config&, const std::filesystem::path& entry) {
         ASSERT_TRUE(test_support::make_socket(entry));
       },
       "none"},
      {"one byte over the limit",
       [](const Config& config, const std::filesystem::path& entry) {
         config.write(entry.filename().string(),
                      padded_definition(syntax::max_definition_size + 1));
       },
       "none"},
      {"exactly at the limit",
       [](const Config& config, const std::filesystem::path& entry) {
         config.write(entry.filename().string(), padded_definition(syntax::max_definition_size));
       },
       "padded"},
  };
  for (const auto& c : cases) {
    const Config config;
    // The FIFO and the socket are not made through Config::write, so their directory has to exist
    // first.
    std::filesystem::create_directories(config.dir.path() / "oxel/syntax");
    // The name passes the ".oxel" filter, which leaves the kind and size of the entry to decide
    // the result.
    const auto entry = config.dir.path() / "oxel/syntax/entry.oxel";
    c.make(config, entry);
    // Opening a FIFO for reading normally waits for a writer, so a lookup that simply opened each
    // entry would hang here instead of skipping it.
    bool blocked = false;
    const std::string result = test_support::run_guarding_fifo(
        entry, [&] { return found("notes.md", config.env); }, blocked);
    EXPECT_FALSE(blocked) << c.name;
    EXPECT_EQ(result, c.expected) << c.name;
  }
}

TEST(SyntaxForPathTest, NoDirectoryGivesNoSyntax) {
  const test_support::TempDir dir;
  EXPECT_EQ(found("notes.md", syntax::Env{}), "none");
  EXPECT_EQ(found("notes.md", syntax::Env{(dir.path() / "missing").string(), std::nullopt}),
            "none");
}

TEST(SyntaxForPathTest, HomeConfigIsUsedWithoutXdg) {
  const test_support::TempDir home;
  home.write(".config/oxel/syntax/md.oxel", "extensions md\nkeywords from_home\n");
  EXPECT_EQ(found("notes.md", syntax::Env{std::nullopt, home.path().string()}), "from_home");
}

// The same path is rewritten between two lookups, so the second result can only come from reading
// the file again.
TEST(SyntaxForPathTest, NothingIsCached) {
  const Config config;
  config.write("md.oxel", "extensions md\nkeywords before\n");
  EXPECT_EQ(found("notes.md", config.env), "before");
  config.write("md.oxel", "extensions md\nkeywords after\n");
  EXPECT_EQ(found("notes.md", config.env), "after");
}

TEST(SyntaxExamplesTest, EveryShippedDefinitionLoads) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(WOXEL_SOURCE_DIR "/share/syntax")) {
    if (syntax::extension(entry.path()) != "oxel") {
      continue;
    }
    ++count;
    const auto loaded = syntax::load(entry.path());
    ASSERT_TRUE(std::holds_alternative<Syntax>(loaded)) << entry.path() << ": " << describe(loaded);
    // A definition is chosen by its extensions, so one without any would load but never be used.
    EXPECT_FALSE(std::get<Syntax>(loaded).extensions.empty()) << entry.path();
  }
  // Keeps the test from passing without checking anything when the directory is empty or the
  // filter matches nothing.
  EXPECT_GE(count, 4);
}

TEST(SyntaxExamplesTest, CDefinitionColoursCode) {
  const auto loaded = syntax::load(WOXEL_SOURCE_DIR "/share/syntax/c.oxel");
  ASSERT_TRUE(std::holds_alternative<Syntax>(loaded));
  const auto& c = std::get<Syntax>(loaded);
  // The string literal holds an escaped quote, so its span must run on to the second unescaped
  // one; the name f is in no word set and stays plain.
  const std::string_view text = "int f() { /* x */ return \"s\\\"\"; } // end";
  EXPECT_EQ(render(text, c.spans(text)),
            "[T:int] f() { [C:/* x */] [K:return] [S:\"s\\\"\"]; } [C:// end]");
  const std::vector<std::string> extensions = {"c", "h", "cpp", "hpp", "cc", "hh", "cxx"};
  // Compared as a vector, so the order in the shipped file matters too.
  EXPECT_EQ(c.extensions, extensions);
}

}  // namespace
