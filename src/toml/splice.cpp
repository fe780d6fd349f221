// Document::splice: an edit's byte splices applied to the text, with only the
// statements around each splice scanned again, so an edit of a large file
// costs a rebuild of its tables at most, never a parse of the whole text.
#include <algorithm>
#include <iterator>
#include <utility>

#include "toml/document.h"
#include "toml/parsed.h"

namespace zevo::toml {
namespace {
using detail::Statement;
using detail::Value;

void shift(detail::Span& span, std::ptrdiff_t by) {
  span.begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(span.begin) + by);
  span.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(span.end) + by);
}

void shift(Value& v, std::ptrdiff_t by) {
  shift(v.span, by);
  for (auto& e : v.entries) {
    shift(e.span, by);
    shift(e.value, by);
  }
}

void shift(Statement& st, std::ptrdiff_t by) {
  if (by == 0) return;
  shift(st.span, by);
  if (st.kind == Statement::Kind::kKeyValue) shift(st.value, by);
}

// A statement that defines the same thing as before, so the tables built on
// the old one still hold once its spans are taken over.
bool same_shape(const Statement& a, const Statement& b) {
  return a.kind == b.kind && a.key == b.key && a.value.entries.empty() && b.value.entries.empty() &&
         a.value.kind != Value::Kind::kInlineTable && b.value.kind != Value::Kind::kInlineTable;
}

// Statements [first, last) of the old text, scanned again as fresh.
struct Region {
  std::size_t first = 0, last = 0;
  std::size_t from = 0, old_to = 0;  // their bytes in the old text
  std::ptrdiff_t delta_before = 0;   // what the splices before them add
  std::ptrdiff_t delta = 0;          // what the splices inside them add
  std::vector<Statement> fresh;
};

}  // namespace

Status Document::splice(std::vector<Splice> splices) {
  const auto& stmts = parsed_->stmts;
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.begin < b.begin; });

  // The statements each splice touches, and one more on each side: a line end
  // that the splice adds or takes away can join or split them.
  std::vector<Region> regions;
  std::ptrdiff_t delta = 0;
  for (const Splice& s : splices) {
    auto first = std::upper_bound(stmts.begin(), stmts.end(), s.begin,
                                  [](std::size_t pos, const Statement& st) { return pos < st.span.end; });
    auto last = std::lower_bound(first, stmts.end(), s.end,
                                 [](const Statement& st, std::size_t pos) { return st.span.begin < pos; });
    if (first != stmts.begin()) --first;
    if (last != stmts.end()) ++last;
    Region r;
    r.first = static_cast<std::size_t>(first - stmts.begin());
    r.last = static_cast<std::size_t>(last - stmts.begin());
    r.from = first != stmts.end() ? first->span.begin : text_.size();
    r.old_to = last != first ? (last - 1)->span.end : r.from;
    r.delta_before = delta;
    r.delta = static_cast<std::ptrdiff_t>(s.with.size()) - static_cast<std::ptrdiff_t>(s.end - s.begin);
    delta += r.delta;
    if (!regions.empty() && r.first < regions.back().last) {
      Region& prev = regions.back();
      prev.last = std::max(prev.last, r.last);
      prev.old_to = std::max(prev.old_to, r.old_to);
      prev.delta += r.delta;
    } else {
      regions.push_back(std::move(r));
    }
  }

  std::string text;
  text.reserve(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(text_.size()) + delta));
  std::size_t at = 0;
  for (const Splice& s : splices) {
    text.append(text_, at, s.begin - at);
    text += s.with;
    at = s.end;
  }
  text.append(text_, at);

  bool same_tables = parsed_->tree_built;
  for (Region& r : regions) {
    std::size_t from = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.from) + r.delta_before);
    std::size_t to = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.old_to) + r.delta_before + r.delta);
    detail::SyntaxError error;
    bool ends_a_line = to == text.size() || (to > from && text[to - 1] == '\n');
    if (!ends_a_line || !detail::scan(std::string_view(text).substr(from, to - from), r.fresh, error)) {
      return reparse(std::move(text));  // words the error as a parse of the whole text would
    }
    for (auto& st : r.fresh) shift(st, static_cast<std::ptrdiff_t>(from));
    same_tables = same_tables && r.fresh.size() == r.last - r.first &&
                  std::equal(r.fresh.begin(), r.fresh.end(), stmts.begin() + static_cast<std::ptrdiff_t>(r.first),
                             same_shape);
  }

  text_ = std::move(text);
  if (parsed_.use_count() > 1) parsed_ = std::make_shared<Parsed>(*parsed_);
  auto& out = parsed_->stmts;
  for (std::size_t k = 0; k < regions.size(); ++k) {
    std::size_t end = k + 1 < regions.size() ? regions[k + 1].first : out.size();
    std::ptrdiff_t by = regions[k].delta_before + regions[k].delta;
    for (std::size_t next = regions[k].last; next < end; ++next) shift(out[next], by);
  }
  // From the last region back, so the places of those before stay right;
  // the statements change in place, so a large file's list is not copied.
  for (auto r = regions.rbegin(); r != regions.rend(); ++r) {
    auto at = out.begin() + static_cast<std::ptrdiff_t>(r->first);
    if (same_tables) {
      // The tables stay: spans move, nothing else does.
      for (std::size_t i = 0; i < r->fresh.size(); ++i) {
        at[static_cast<std::ptrdiff_t>(i)].span = r->fresh[i].span;
        at[static_cast<std::ptrdiff_t>(i)].value.span = r->fresh[i].value.span;
        at[static_cast<std::ptrdiff_t>(i)].value.kind = r->fresh[i].value.kind;
      }
      continue;
    }
    auto old_count = static_cast<std::ptrdiff_t>(r->last - r->first);
    auto common = std::min(static_cast<std::ptrdiff_t>(r->fresh.size()), old_count);
    std::move(r->fresh.begin(), r->fresh.begin() + common, at);
    if (common < old_count) {
      out.erase(at + common, at + old_count);
    } else {
      out.insert(at + common, std::make_move_iterator(r->fresh.begin() + common),
                 std::make_move_iterator(r->fresh.end()));
    }
  }
  parsed_->newline = detail::newline_of(text_);
  // The tables follow when a read or the next edit asks for them: the last
  // edit before the file is written then builds none.
  if (!same_tables) parsed_->tree_built = false;
  return {};
}

}  // namespace zevo::toml
