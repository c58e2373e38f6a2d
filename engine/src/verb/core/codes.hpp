#pragma once
// One-byte primitive codes, the primitive record and rank triples. The declared order of every
// enumeration below is relied on by switches, tables and the diagnostic dump: never reorder.
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace vorn::verb {

// Infinite rank; its negation is negative infinity (spelled "__").
inline constexpr std::int64_t INF = std::numeric_limits<std::int64_t>::max();

using RankTriple = std::array<std::int64_t, 3>;  // monadic, left, right

struct Ranks {
  RankTriple r{INF, INF, INF};
  std::uint8_t atoms = 1;  // how many numbers the rank was written with; spelling only
  bool operator==(const Ranks&) const = default;
};

enum class ScalarMonad : std::uint8_t {
  Conj, Neg, Signum, Recip, Sqrt, Exp, Abs, Floor, Ceil, Not, OneMinus, Inc, Dec, Double,
  Halve, Square, Ln, Pi, Factorial, Imaginary, Polar,
};
inline constexpr int SCALAR_MONAD_COUNT = 21;

enum class ScalarDyad : std::uint8_t {
  Add, Sub, Mul, DivJ, DivApl, Min, Max, Pow, Residue, Eq, Ne, Lt, Le, Gt, Ge, Lcm, Gcd, Log,
  Root, Circle, Binomial, MakeComplex, PolarBy,
};
inline constexpr int SCALAR_DYAD_COUNT = 23;

enum class ForeignFormat : std::uint8_t { PerAtom, PerColumn, Chars };
enum class BitwiseMonad : std::uint8_t { Integer, Not };
enum class BooleanOp : std::uint8_t { Nor, Nand };
enum class BitwiseOp : std::uint8_t { And, Or, Nand, Nor, Eq, Ne };
// Boxing of each/enclose results: J boxes everything, APL leaves a simple scalar as it is.
// What enclosing leaves as it is: nothing, a simple scalar, or any scalar (one item of APL's vector
// notation, whose boxed scalars are items already).
enum class BoxRule : std::uint8_t { Always, ExceptSimpleScalar, ExceptScalar };

// A non-scalar monadic primitive. `code` selects the meaning; the other fields are read only by
// the codes that carry them and stay at their defaults otherwise, so equality compares every
// field (texts by content).
struct MonadOp {
  enum Code : std::uint8_t {
    Scalar, ShapeOf, Tally, Ravel, RavelItems, TransposeAxes, Catalogue, AtomicRep, RazeIn,
    Head, Behead, Tail, Curtail, Reverse, Nub, GradeUp, GradeDown, IotaJ, IotaApl, Echo,
    ReadStream, CoCurrent, LocaleKind, LocaleNames, LocalePath, LocaleCreate, LocaleCurrent,
    LocaleErase, TypeCode, NameClasses, NamesOfClass, EraseNames, BoxedRep, LinearRep,
    ParenRep, PrintPrecision, SetPrintPrecision, Tolerance, SetTolerance, Crc32, BinaryRep,
    FromBinaryRep, HexRep, FormatForeign, Same, Format, DecodeBits, EncodeBits, Itemize,
    TableOf, Enclose, Open, Raze, First, Enlist, Depth, Indices, Steps, ToExact, NthPrime,
    PrimeFactors, MatrixInverse, Roll, ComplexParts, SelfClassify, NubSieve, Unicode, Symbols,
    Sparse, Words, Nest, LevelOf, MapPaths, PolyRoots, PolyDeriv, AnagramIndex, CycleForm,
    Split, Execute, Dense, PrimeCount, IndicesInverse, FactorialInverse, Bitwise, TruthTable,
    CharClass, NameClass, CharRep, NotYet, None,
  };
  static constexpr int COUNT = 90;

  Code code = None;
  ScalarMonad scalar = ScalarMonad::Conj;         // Scalar
  std::int64_t origin = 0;                        // GradeUp, GradeDown, IotaApl, Indices, Roll
  ForeignFormat format = ForeignFormat::PerAtom;  // FormatForeign
  BoxRule box = BoxRule::Always;                  // Enclose
  BitwiseMonad bitwise = BitwiseMonad::Integer;   // Bitwise
  std::int8_t function = 0;                       // TruthTable
  bool is_signed = false;                         // Depth
  bool boxed_coords = false;                      // Indices
  bool fixed = false;                             // Roll
  bool float_at_zero = false;                     // Roll
  bool polar = false;                             // ComplexParts
  bool pass_chars = false;                        // Unicode
  bool apl = false;                               // Execute
  std::string_view text{};                        // NotYet: static text naming the primitive

  static constexpr MonadOp of(Code c) { return MonadOp{.code = c}; }
  static constexpr MonadOp of_scalar(ScalarMonad s) { return MonadOp{.code = Scalar, .scalar = s}; }
  static constexpr MonadOp not_yet(std::string_view what) { return MonadOp{.code = NotYet, .text = what}; }

  bool operator==(const MonadOp&) const = default;
};

// A non-scalar dyadic primitive, in the same form as MonadOp.
struct DyadOp {
  enum Code : std::uint8_t {
    LocalePathSet, Scalar, Reshape, Take, Drop, Right, Left, Rotate, RotateApl, AppendLeading,
    AppendLast, IndexOf, MemberJ, MemberApl, From, Match, NotMatch, GradeSelect, Copy, Decode,
    Encode, CollateGrade, TransposeJ, TransposeApl, DecodeApl, EncodeApl, Laminate, Link,
    Strand, IntervalIndex, IndexOfLast, MatrixDivide, PartitionEnclose, PartitionCounts, Squad,
    SelectAxis, Fetch, PolyEval, PolyIntegral, FormatSpec, FormatSpecJ, ParseNumbers,
    SequentialMachine, TruthTable, ExactForm, Deal, Boolean, Bitwise, EncodeWidth,
    MatrixProduct, Less, Union, Intersect, AnagramFrom, Permute, FindSeq, UnicodeForm,
    PrimeMeta, PrimeExponents, SymbolForm, Pick, Expand, WriteStream, IntBytes, FloatBytes,
    FormatForeign, SparseForm, PolyMultiply, PolyDivide, CharRep, Stitch, NotYet, None,
  };
  static constexpr int COUNT = 73;

  Code code = None;
  ScalarDyad scalar = ScalarDyad::Add;            // Scalar
  std::int64_t origin = 0;  // IndexOf, CollateGrade, IndexOfLast, Squad, SelectAxis, Deal, Pick
  std::int64_t offset = 0;                        // IntervalIndex
  std::uint64_t axis = 0;                         // SelectAxis
  std::uint64_t rank = 0;                         // SelectAxis
  std::uint32_t width = 0;                        // EncodeWidth
  ForeignFormat format = ForeignFormat::PerAtom;  // FormatForeign
  BooleanOp boolean = BooleanOp::Nor;             // Boolean
  BitwiseOp bitwise = BitwiseOp::And;             // Bitwise
  std::int8_t function = 0;                       // TruthTable
  bool last = false;                              // RotateApl
  bool major_cells = false;                       // IndexOf
  bool down = false;                              // GradeSelect, CollateGrade
  bool closed = false;                            // IntervalIndex
  bool leading = false;                           // Squad
  bool fixed = false;                             // Deal
  std::string_view text{};                        // NotYet

  static constexpr DyadOp of(Code c) { return DyadOp{.code = c}; }
  static constexpr DyadOp of_scalar(ScalarDyad s) { return DyadOp{.code = Scalar, .scalar = s}; }
  static constexpr DyadOp not_yet(std::string_view what) { return DyadOp{.code = NotYet, .text = what}; }

  bool operator==(const DyadOp&) const = default;
};

// A primitive verb: its display name (normally its spelling), its two meanings and its ranks.
struct Prim {
  std::string_view name{};
  MonadOp monad{};
  DyadOp dyad{};
  RankTriple ranks{INF, INF, INF};
  bool operator==(const Prim&) const = default;
};

// Whether a code's row is flagged impure (verb/core/vocabulary.hpp): its monad or dyad reads or
// writes the run (input, output, settings, names, locales, the random state) or runs code. Such a
// verb is never folded at compile time and never has its cells applied on pool threads.
bool is_impure(MonadOp::Code c);
bool is_impure(DyadOp::Code c);

// Variant names as declared above, for diagnostics.
const char* code_name(ScalarMonad c);
const char* code_name(ScalarDyad c);
const char* code_name(MonadOp::Code c);
const char* code_name(DyadOp::Code c);
const char* code_name(ForeignFormat c);
const char* code_name(BitwiseMonad c);
const char* code_name(BooleanOp c);
const char* code_name(BitwiseOp c);
const char* code_name(BoxRule c);

// The J spelling that names a scalar dyad in messages and summaries ("+", "<.", "j.", ...).
std::string_view spelling(ScalarDyad c);

// Diagnostic dumps: case names and field names, with only the fields a code carries.
std::string dump(const MonadOp& op);
std::string dump(const DyadOp& op);
std::string dump(const Ranks& r);
std::string dump(const Prim& p);

}  // namespace vorn::verb
