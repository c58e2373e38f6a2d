#pragma once
// A derived verb is made when the sentence that derives it runs: its noun operands are read then,
// in that sentence's frame, and the verb keeps those values however often it is applied later.
// Names of verbs and modifiers inside it stay names, read when it is applied.
#include <functional>

#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

// Whether v holds an operand read where it is made; asked once, when a sentence is compiled.
bool made_when_run(const Verb& v);

// Whether v holds a verb made whole where its sentence runs (u f., a modifier's derivation from
// made operands), which no local noun can keep; asked when a sentence is compiled.
bool made_whole(const Verb& v);

// J's u f.: v with every name it reads, and every verb read by name, replaced by what it holds
// now, through the verbs those hold; verbs made where they run are made now.
Result<Verb> fixed_names(const Verb& v, Ctx& ctx, Span span);

// v with each such operand read in `ctx` and the verb it completes built; v itself when it holds
// none. An operand's error, or its builder's, is the error of the sentence that makes v.
Result<Verb> make_verb(const Verb& v, Ctx& ctx, Span span);

// v with each verb that is such a record (`rv`, its record `rec`) replaced by what `f` gives,
// outermost first: a record's template is f's to look into.
using EachMade = std::function<Result<Verb>(const Verb& rv, const Deferred& rec)>;
Result<Verb> map_made(const Verb& v, const EachMade& f);

// A verb derived by an operator read by name (`rec.late` derives it from what the name holds),
// given the operands of `u` in place of those it was made with.
Verb late_with_operands(const Deferred& rec, const form::UserDerived& u);

// A verb built, each time it is applied, from the verb the name `f` holds then (through names
// that hold names): `build` makes it, given that verb.
using FromHeld = std::function<Result<Verb>(const Verb& held, Span span)>;
Verb built_from_name(const form::Named& f, std::string spelling, FromHeld build);

// Whether v names functions or operators that a later assignment may change (APL's f¨ with f a
// name the program assigns again); asked when a sentence is compiled.
bool reads_names(const Verb& v);

// APL's g←f¨: v with the functions it names, and the operators that derive it by name, taken as
// they are now, so that g keeps them however the names change; noun operands are read as
// make_verb reads them.
Result<Verb> take_operands(const Verb& v, Ctx& ctx, Span span);

}  // namespace vorn::verb
