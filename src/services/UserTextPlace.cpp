// A syntax error's place in the user's own text: see UserTextPlace.h.
#include "services/UserTextPlace.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace appweb::services {

namespace {

// One stretch of a statement: a piece the user typed (named) or our own text ("").
struct Stretch {
  std::string_view name;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Builds a statement from its stretches, keeping where each one lies.
class Layout {
 public:
  void Ours(std::string_view text) { Add("", text); }
  void Users(std::string_view name, std::string_view text) { Add(name, text); }
  const std::string& Text() const { return text_; }
  const std::vector<Stretch>& Stretches() const { return stretches_; }

 private:
  void Add(std::string_view name, std::string_view text) {
    stretches_.push_back({name, text_.size(), text_.size() + text.size()});
    text_ += text;
  }
  std::string text_;
  std::vector<Stretch> stretches_;
};

// The same texts as CountSQL and DataSQL, stretch by stretch.
Layout CountLayout(const TPageInputs& in) {
  Layout l;
  l.Ours("SELECT COUNT(*) AS TotalCount FROM ");
  l.Users("FROM text", in.table);
  if (!in.where.empty()) {
    l.Ours(" WHERE ");
    l.Users("WHERE text", in.where);
  }
  return l;
}

Layout DataLayout(const TPageInputs& in) {
  Layout l;
  l.Ours("SELECT ");
  l.Users("column list", in.columns);
  l.Ours(" FROM ");
  l.Users("FROM text", in.table);
  if (!in.where.empty()) {
    l.Ours(" WHERE ");
    l.Users("WHERE text", in.where);
  }
  l.Ours(" ORDER BY ");
  if (in.orderBy.empty()) {
    l.Ours("1");
  } else {
    l.Users("ORDER BY text", in.orderBy);
  }
  return l;
}

// Characters (code points) in text, counting lead bytes only.
std::size_t Characters(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool ReplaceOnce(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

}  // namespace

std::string LocateInUserText(const db::DbError& error, const TPageInputs& in) {
  std::string message = error.what();
  const std::optional<std::size_t> offset = error.Offset();
  if (!offset) return message;
  Layout layout = CountLayout(in);
  if (layout.Text() != error.Sql()) layout = DataLayout(in);
  if (layout.Text() != error.Sql()) return message;

  // The user's piece the offset falls in, or the last one before it.
  const Stretch* piece = nullptr;
  bool inside = false;
  for (const Stretch& s : layout.Stretches()) {
    if (s.begin > *offset) break;
    if (s.name.empty()) continue;
    piece = &s;
    inside = *offset < s.end;
  }
  if (piece == nullptr) return message;
  const std::string name(piece->name);
  if (!ReplaceOnce(message, "at the end of the text", "at the end of the " + name)) {
    const std::string place = "position " + std::to_string(*offset + 1);
    if (inside) {
      const std::string_view before =
          std::string_view(layout.Text()).substr(piece->begin, *offset - piece->begin);
      ReplaceOnce(message, place,
                  "position " + std::to_string(Characters(before) + 1) + " of the " + name);
    } else if (!ReplaceOnce(message, "at " + place, "at the end of the " + name)) {
      ReplaceOnce(message, "from " + place, "from the end of the " + name);
    }
  }
  return message;
}

}  // namespace appweb::services
