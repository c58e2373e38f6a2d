/*
 * Renders the codes and parameters of primitive verbs as readable text. Name tables indexed by
 * enum value feed a bounds-checked lookup, and the `code_name` overloads and `spelling` are thin
 * fronts to it. The `dump` functions start from the code's name and add just the fields that the
 * code uses, through small helpers that build a record or a parenthesised form. Dumps nest: that
 * of a `Prim` holds those of its monad and its dyad. The tables are constant and the functions
 * keep no state, so calls may come in any order.
 */
#include "verb/core/codes.hpp"

#include <initializer_list>
#include <utility>

namespace vorn::verb {

namespace {

// Position is the key: entry i names the enumerator of value i, so an enumerator inserted or moved
// in the enum needs the same change here. The same holds for each table below.
const char* const SCALAR_MONAD[] = {
    "Conj", "Neg", "Signum", "Recip", "Sqrt", "Exp", "Abs", "Floor", "Ceil", "Not", "OneMinus",
    "Inc", "Dec", "Double", "Halve", "Square", "Ln", "Pi", "Factorial", "Imaginary", "Polar",
};
// `DivJ` and `DivApl` sit at 3 and 4 as separate codes, though both are spelled `%` in the
// spelling table.
const char* const SCALAR_DYAD[] = {
    "Add", "Sub", "Mul", "DivJ", "DivApl", "Min", "Max", "Pow", "Residue", "Eq", "Ne", "Lt", "Le",
    "Gt", "Ge", "Lcm", "Gcd", "Log", "Root", "Circle", "Binomial", "MakeComplex", "PolarBy",
};
const char* const MONAD[] = {
    "Scalar", "ShapeOf", "Tally", "Ravel", "RavelItems", "TransposeAxes", "Catalogue",
    "AtomicRep", "RazeIn", "Head", "Behead", "Tail", "Curtail", "Reverse", "Nub", "GradeUp",
    "GradeDown", "IotaJ", "IotaApl", "Echo", "ReadStream", "CoCurrent", "LocaleKind",
    "LocaleNames", "LocalePath", "LocaleCreate", "LocaleCurrent", "LocaleErase", "TypeCode",
    "NameClasses", "NamesOfClass", "EraseNames", "BoxedRep", "LinearRep", "ParenRep",
    "PrintPrecision", "SetPrintPrecision", "Tolerance", "SetTolerance", "Crc32", "BinaryRep",
    "FromBinaryRep", "HexRep", "FormatForeign", "Same", "Format", "DecodeBits", "EncodeBits",
    "Itemize", "TableOf", "Enclose", "Open", "Raze", "First", "Enlist", "Depth", "Indices",
    "Steps", "ToExact", "NthPrime", "PrimeFactors", "MatrixInverse", "Roll", "ComplexParts",
    "SelfClassify", "NubSieve", "Unicode", "Symbols", "Sparse", "Words", "Nest", "LevelOf",
    "MapPaths", "PolyRoots", "PolyDeriv", "AnagramIndex", "CycleForm", "Split", "Execute",
    "Dense", "PrimeCount", "IndicesInverse", "FactorialInverse", "Bitwise", "TruthTable",
    "CharClass", "NameClass", "CharRep", "NotYet", "None",
};
// `Scalar` is entry 1 here but entry 0 in the monad table, so a monad code's number must not be
// looked up in this table or the other way round.
const char* const DYAD[] = {
    "LocalePathSet", "Scalar", "Reshape", "Take", "Drop", "Right", "Left", "Rotate", "RotateApl",
    "AppendLeading", "AppendLast", "IndexOf", "MemberJ", "MemberApl", "From", "Match", "NotMatch",
    "GradeSelect", "Copy", "Decode", "Encode", "CollateGrade", "TransposeJ", "TransposeApl",
    "DecodeApl", "EncodeApl", "Laminate", "Link", "Strand", "IntervalIndex", "IndexOfLast",
    "MatrixDivide", "PartitionEnclose", "PartitionCounts", "Squad", "SelectAxis", "Fetch",
    "PolyEval", "PolyIntegral", "FormatSpec", "FormatSpecJ", "ParseNumbers", "SequentialMachine",
    "TruthTable", "ExactForm", "Deal", "Boolean", "Bitwise", "EncodeWidth", "MatrixProduct",
    "Less", "Union", "Intersect", "AnagramFrom", "Permute", "FindSeq", "UnicodeForm", "PrimeMeta",
    "PrimeExponents", "SymbolForm", "Pick", "Expand", "WriteStream", "IntBytes", "FloatBytes",
    "FormatForeign", "SparseForm", "PolyMultiply", "PolyDivide", "CharRep", "Stitch", "NotYet", "None",
};

// Runs parallel to `SCALAR_DYAD`: entry 5 is `Min` there and `<.` here. An edit to one table needs
// the matching edit to the other.
const char* const SCALAR_DYAD_SPELLING[] = {
    "+", "-", "*", "%", "%", "<.", ">.", "^", "|", "=", "~:", "<", "<:", ">", ">:", "*.", "+.",
    "^.", "%:", "o.", "!", "j.", "r.",
};

// These checks compare lengths, not order: a forgotten name stops the build, but two swapped names
// compile and mislabel both codes.
static_assert(std::size(SCALAR_MONAD) == SCALAR_MONAD_COUNT);
static_assert(std::size(SCALAR_DYAD) == SCALAR_DYAD_COUNT);
static_assert(std::size(SCALAR_DYAD_SPELLING) == SCALAR_DYAD_COUNT);
// `None` must also be the last enumerator before `COUNT`, so new codes go ahead of it, in the enum
// and in the table alike.
static_assert(std::size(MONAD) == MonadOp::COUNT && MonadOp::None == MonadOp::COUNT - 1);
static_assert(std::size(DYAD) == DyadOp::COUNT && DyadOp::None == DyadOp::COUNT - 1);

// Taking the array by reference lets N be deduced, so the bound is always that of the table passed
// in.
template <std::size_t N>
const char* pick(const char* const (&names)[N], unsigned i) {
  // An out-of-range code yields "?" instead of a read past the end. Callers cast to unsigned
  // first, so a negative value becomes a huge index and fails the same test.
  return i < N ? names[i] : "?";
}

std::string flag(bool b) { return b ? "true" : "false"; }
std::string num(std::int64_t v) { return std::to_string(v); }
// Kept apart from `num` because a value above the signed 64-bit maximum would come out negative
// there.
std::string unum(std::uint64_t v) { return std::to_string(v); }
std::string quoted(std::string_view t) { return "\"" + std::string(t) + "\""; }

// "Name { a: 1, b: true }"
std::string rec(const std::string& name,
                std::initializer_list<std::pair<const char*, std::string>> fields) {
  std::string out = name + " {";
  // The first field follows a space and later ones a comma and a space, hence the reset of `sep`
  // inside the loop. With no fields the result is "Name { }".
  const char* sep = " ";
  for (auto& [k, v] : fields) {
    out += sep;
    out += k;
    out += ": ";
    out += v;
    sep = ", ";
  }
  return out + " }";
}
// Used where one unnamed value says it all: a scalar monad with code `Neg` gives "Scalar(Neg)".
std::string tup(const std::string& name, const std::string& v) { return name + "(" + v + ")"; }
std::string triple(const RankTriple& r) {
  return "[" + num(r[0]) + ", " + num(r[1]) + ", " + num(r[2]) + "]";
}

}  // namespace

// The overloads are chosen by the enum's type, so a `dump` can pass whichever code field it has.
// The returned pointer refers to static text and need not be freed or copied.
const char* code_name(ScalarMonad c) { return pick(SCALAR_MONAD, unsigned(c)); }
const char* code_name(ScalarDyad c) { return pick(SCALAR_DYAD, unsigned(c)); }
const char* code_name(MonadOp::Code c) { return pick(MONAD, unsigned(c)); }
const char* code_name(DyadOp::Code c) { return pick(DYAD, unsigned(c)); }
// The small tables from here down have no length check at compile time: an enumerator added
// without its name shows as "?".
const char* code_name(ForeignFormat c) {
  static const char* const n[] = {"PerAtom", "PerColumn", "Chars"};
  return pick(n, unsigned(c));
}
const char* code_name(BitwiseMonad c) {
  static const char* const n[] = {"Integer", "Not"};
  return pick(n, unsigned(c));
}
const char* code_name(BooleanOp c) {
  static const char* const n[] = {"Nor", "Nand"};
  return pick(n, unsigned(c));
}
const char* code_name(BitwiseOp c) {
  static const char* const n[] = {"And", "Or", "Nand", "Nor", "Eq", "Ne"};
  return pick(n, unsigned(c));
}
const char* code_name(BoxRule c) {
  static const char* const n[] = {"Always", "ExceptSimpleScalar", "ExceptScalar"};
  return pick(n, unsigned(c));
}

// The view stays valid for the whole run, since it covers a string literal. It can't be mapped
// back to a code, because "%" stands for two of them.
std::string_view spelling(ScalarDyad c) { return pick(SCALAR_DYAD_SPELLING, unsigned(c)); }

// Parameters are printed only under the codes listed here; a field set on any other code does not
// show.
std::string dump(const MonadOp& op) {
  std::string name = code_name(op.code);
  switch (op.code) {
    case MonadOp::Scalar: return tup(name, code_name(op.scalar));
    // These three share one return, as the origin is their only printed parameter: `IotaApl` with
    // origin 1 gives "IotaApl { origin: 1 }".
    case MonadOp::GradeUp:
    case MonadOp::GradeDown:
    case MonadOp::IotaApl: return rec(name, {{"origin", num(op.origin)}});
    case MonadOp::FormatForeign: return tup(name, code_name(op.format));
    case MonadOp::Enclose: return tup(name, code_name(op.box));
    case MonadOp::Depth: return rec(name, {{"signed", flag(op.is_signed)}});
    case MonadOp::Indices:
      return rec(name, {{"origin", num(op.origin)}, {"boxed_coords", flag(op.boxed_coords)}});
    case MonadOp::Roll:
      return rec(name, {{"origin", num(op.origin)},
                        {"fixed", flag(op.fixed)},
                        {"float_at_zero", flag(op.float_at_zero)}});
    case MonadOp::ComplexParts: return rec(name, {{"polar", flag(op.polar)}});
    case MonadOp::Unicode: return rec(name, {{"pass_chars", flag(op.pass_chars)}});
    case MonadOp::Execute: return rec(name, {{"apl", flag(op.apl)}});
    case MonadOp::Bitwise: return tup(name, code_name(op.bitwise));
    case MonadOp::TruthTable: return tup(name, num(op.function));
    case MonadOp::NotYet: return tup(name, quoted(op.text));
    // Codes without parameters print as the bare name. A new code that carries one lands here too,
    // with its parameter left out, until it gets a case of its own.
    default: return name;
  }
}

// Follows the monad version but with its own cases: `IndexOf` with origin 0 and `major_cells`
// false gives "IndexOf { origin: 0, major_cells: false }".
std::string dump(const DyadOp& op) {
  std::string name = code_name(op.code);
  switch (op.code) {
    case DyadOp::Scalar: return tup(name, code_name(op.scalar));
    case DyadOp::RotateApl: return rec(name, {{"last", flag(op.last)}});
    case DyadOp::IndexOf:
      return rec(name, {{"origin", num(op.origin)}, {"major_cells", flag(op.major_cells)}});
    case DyadOp::GradeSelect: return rec(name, {{"down", flag(op.down)}});
    case DyadOp::CollateGrade: return rec(name, {{"down", flag(op.down)}, {"origin", num(op.origin)}});
    case DyadOp::IntervalIndex:
      return rec(name, {{"offset", num(op.offset)}, {"closed", flag(op.closed)}});
    case DyadOp::IndexOfLast:
    case DyadOp::Pick: return rec(name, {{"origin", num(op.origin)}});
    case DyadOp::Squad: return rec(name, {{"origin", num(op.origin)}, {"leading", flag(op.leading)}});
    case DyadOp::SelectAxis:
      // `axis` and `rank` go through the unsigned formatter, `origin` through the signed one.
      return rec(name, {{"axis", unum(op.axis)}, {"rank", unum(op.rank)}, {"origin", num(op.origin)}});
    case DyadOp::TruthTable: return tup(name, num(op.function));
    case DyadOp::Deal: return rec(name, {{"origin", num(op.origin)}, {"fixed", flag(op.fixed)}});
    case DyadOp::Boolean: return tup(name, code_name(op.boolean));
    case DyadOp::Bitwise: return tup(name, code_name(op.bitwise));
    case DyadOp::EncodeWidth: return tup(name, unum(op.width));
    case DyadOp::FormatForeign: return tup(name, code_name(op.format));
    case DyadOp::NotYet: return tup(name, quoted(op.text));
    default: return name;
  }
}

// The three ranks print in stored order as plain decimals, so an unbounded rank shows as the
// number that encodes it.
std::string dump(const Ranks& r) {
  return rec("Ranks", {{"r", triple(r.r)}, {"atoms", num(r.atoms)}});
}

// The inner dumps are inserted as they are, giving for instance "monad: Scalar(Conj), dyad:
// Scalar(Add)" between the quoted name and the ranks.
std::string dump(const Prim& p) {
  return rec("Prim", {{"name", quoted(p.name)},
                      {"monad", dump(p.monad)},
                      {"dyad", dump(p.dyad)},
                      {"ranks", triple(p.ranks)}});
}

}  // namespace vorn::verb
