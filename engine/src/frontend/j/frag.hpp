#pragma once
// One J word, or a partial result of the sentence parser.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ir/program.hpp"
#include "verb/core/core.hpp"

namespace vorn::frontend::j {

struct Frag;

// The source of an explicit adverb or conjunction, derived each time it is applied.
struct ModSource {
  std::string name;  // "1 : '...'", "2 : '...'" or "{{ ... }}"
  bool conjunction = false;
  std::vector<std::vector<Frag>> body;  // the body's words by line, operand names unbound
  bool deferred = false;                // the body names x or y
  bool dyadic = false;                  // the body names x
  std::optional<std::string> self_name;
  std::optional<ir::ExplicitRep> rep;
};

// A primitive adverb or conjunction by its static spelling, or an explicit one by its source.
struct Modifier {
  struct Prim {
    std::string_view spelling;
  };
  struct Explicit {
    std::shared_ptr<const ModSource> source;
  };
  // A modifier the program may define again while it runs: read by its key when the verb it
  // derives is applied. `now` is its value where the sentence is parsed, which fixes the class
  // of what it derives.
  struct Late {
    std::string key;
    bool conjunction = false;
    std::shared_ptr<const Modifier> now;
  };
  std::variant<Prim, Explicit, Late> v;

  static Modifier prim(std::string_view spelling) { return Modifier{Prim{spelling}}; }
  // The spelling of a primitive modifier; nothing for an explicit one.
  std::optional<std::string_view> prim_spelling() const {
    if (const Prim* p = std::get_if<Prim>(&v)) return p->spelling;
    return std::nullopt;
  }
};

// A verb word: a verb value, or the cap `[:` of a capped fork, which has none.
struct VerbFrag {
  struct Cap {};
  std::variant<verb::Verb, Cap> v;

  bool is_cap() const { return std::holds_alternative<Cap>(v); }
  const verb::Verb* verb() const { return std::get_if<verb::Verb>(&v); }
};

// The cases of a fragment, in declared order.
namespace frag {
struct Mark {};
struct Noun { ir::Expr expr; };
struct Name { std::string name; Span span; };
struct Verb { VerbFrag verb; Span span; };
struct Adverb { Modifier mod; Span span; };
struct Conj { Modifier mod; Span span; };
struct LParen { Span span; };
struct RParen { Span span; };
struct AssignLocal { Span span; };
struct AssignGlobal { Span span; };
// `local`: assigned with `=.`.
struct VerbDef { std::string name; verb::Verb verb; Span span; bool local = false; };
struct ModDef { std::string name; bool conjunction; Modifier mod; Span span; };
// A control word by its static text ("if.", "for.", ...) and the name of for_x., goto_x., label_x.
struct Control { std::string_view word; std::optional<std::string> name; Span span; };
// `{{`, with the kind letter of `{{)x`.
struct DdOpen { std::optional<char> kind; Span span; };
struct DdClose { Span span; };
}  // namespace frag

struct Frag {
  using Node = std::variant<frag::Mark, frag::Noun, frag::Name, frag::Verb, frag::Adverb, frag::Conj, frag::LParen,
                            frag::RParen, frag::AssignLocal, frag::AssignGlobal, frag::VerbDef, frag::ModDef,
                            frag::Control, frag::DdOpen, frag::DdClose>;
  Node node;

  template <class N>
    requires std::is_constructible_v<Node, N&&>
  Frag(N&& n) : node(std::forward<N>(n)) {}

  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(&node);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(node);
  }
  std::size_t index() const { return node.index(); }

  // A noun's span is its expression's; a mark's is empty at 0.
  Span span() const;
};

}  // namespace vorn::frontend::j
