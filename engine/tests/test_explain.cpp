/*
 * Checks the text that explains a program: the tree of each sentence, with result shapes and
 * kernel outcomes where a run left notes. Some tests build a small tree by hand and call explain
 * on the program. Others drive a Writer directly with a chosen TraceMap, so the output depends on
 * the tree and those notes without any run. The last ones call the text helpers on their own and
 * check the device line.
 */
#include <gtest/gtest.h>

#include "explain/explain.hpp"
#include "fuse/fuse.hpp"
#include "tree_helpers.hpp"

namespace vorn::testing {
namespace {

using explain::Writer;

// Wraps a tree in a fused node whose kernel is empty, hence the "0 ops" in the expected lines. The
// original tree is what gets evaluated when the kernel declines.
Expr fused(std::vector<Expr> inputs, Expr orig, Span s = {}) {
  return Expr(ex::Fused{fuse::FusedKernel{}, std::move(inputs), Box<Expr>(std::move(orig)), s, fuse::fallback_tree});
}

bool has_line(const std::string& text, const std::string& line) {
  // Matches a whole line, indentation included. The added line feed lets the first line match; a
  // last line without its own line feed does not.
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(Explain, DeclinedKernelIsTracedAndItsFallbackIsNot) {
  // The kernel declines; the fallback is a fresh tree, so only the node and its inputs have notes.
  const Program p = program(block(fused(block(num(1), num(2)), add(num(1), num(2)))), rules::Lang::J, {}, "1+2");
  // The program has no parameters, so it runs and is traced even though no values are given.
  const std::string text = p.explain(std::nullopt);
  EXPECT_TRUE(has_line(text,
                       "  fused kernel (0 ops; block 8192)  \u2192 scalar integer  [kernel declined: "
                       "the inputs need agreement or are all scalars]"))
      << text;
  EXPECT_TRUE(has_line(text, "    in 0:")) << text;
  EXPECT_TRUE(has_line(text, "      const 1  \u2192 scalar integer")) << text;
  EXPECT_TRUE(has_line(text, "    in 1:")) << text;
  EXPECT_TRUE(has_line(text, "    falls back to:")) << text;
  EXPECT_TRUE(has_line(text, "      dyad +")) << text;
  // Without an arrow and a result, unlike the same constant under "in 0:", because the fallback's
  // nodes have no notes.
  EXPECT_TRUE(has_line(text, "          const 1")) << text;
}

TEST(Explain, KernelMarksFromNotes) {
  const Program p = program(block(fused({}, num(0)), fused({}, num(0)), fused({}, num(0))));
  TraceMap notes;
  // The decline code is set on purpose: with kernel at 1 the line must say "kernel ran" and ignore
  // it.
  Note ran{.shape = {4}, .placement = fuse::Placement{fuse::Placement::Gpu{}}, .kernel = 1, .decline = 6,
           .kind = DataKind::F64};
  Note declined{.shape = {}, .placement = fuse::Placement{fuse::Placement::Cpu{"too small"}}, .kernel = 0,
                .decline = 4, .kind = DataKind::I64};
  // With no kernel outcome and no placement, the bracketed part is left out altogether.
  Note plain{.shape = {2, 3}, .placement = {}, .column_major = true, .kind = DataKind::F64};
  // Notes are found by node id, so the ids are taken from the program's own statements, the nodes
  // the writer will visit.
  notes[node_id(p.statements[0])] = ran;
  notes[node_id(p.statements[1])] = declined;
  notes[node_id(p.statements[2])] = plain;
  Writer w{p, notes, {}};
  for (const Expr& s : p.statements) w.expr_lines(s, 0);
  EXPECT_TRUE(has_line(w.out, "fused kernel (0 ops; block 8192)  \u2192 4 $ float  [kernel ran; device: gpu]"))
      << w.out;
  EXPECT_TRUE(has_line(w.out,
                       "fused kernel (0 ops; block 8192)  \u2192 scalar integer  [kernel declined: an "
                       "integer step left 64-bit range; device: cpu (too small)]"))
      << w.out;
  EXPECT_TRUE(has_line(w.out, "fused kernel (0 ops; block 8192)  \u2192 2 3 $ float, column-major")) << w.out;
}

TEST(Explain, FusionLeftovers) {
  const std::string src = "t=: 1+2\nt*t";
  // The spans are byte ranges of src: 0 to 7 is "t=: 1+2", byte 7 the line feed, 8 to 11 "t*t".
  // The second node is a bare name, yet "t*t" is expected below, so the old sentences are quoted
  // from the source and not rebuilt from the tree.
  Block absorbed = block(set("t", add(num(1), num(2)), Scope::Global, {0, 7}), name("t", {8, 11}));
  const Program p = program(block(Expr(ex::Elided{std::move(absorbed), {0, 11}}),
                                  set("\u00B7t", num(3), Scope::Local, {0, 7})),
                            rules::Lang::J, {}, src);
  const std::string text = p.explain(std::vector<Array>{});
  EXPECT_TRUE(has_line(text, "  the fusion pass rewrote the sentences below; it was:")) << text;
  EXPECT_TRUE(has_line(text, "    t=: 1+2")) << text;
  EXPECT_TRUE(has_line(text, "    t*t")) << text;
  EXPECT_TRUE(has_line(text,
                       "  assign \u00B7t  \u2192 scalar integer  [introduced by the fusion pass; the elided value's "
                       "errors are guarded here]"))
      << text;
}

TEST(Explain, ShorterLinesWhereTextCannotBeFormed) {
  // A parameter index past the list, and a span outside the source.
  const Program p = program(block(Expr::param(3, {0, 40})), rules::Lang::J, {"a"}, "{a}");
  // One parameter is declared and no value is given, so only the structure is printed. Index 3 is
  // beyond the list and shows as "{?}"; the span ends at 40 in a source of 3 bytes, so the heading
  // has no sentence text.
  const std::string text = p.explain(std::nullopt);
  EXPECT_TRUE(has_line(text, "sentence 1")) << text;
  EXPECT_TRUE(has_line(text, "  {?}")) << text;
  EXPECT_TRUE(has_line(text, "values: none supplied \u2014 structure only")) << text;
}

TEST(Explain, SourceOfCutsAtDiamonds) {
  const std::string src = "a\u2190 1 \u22C4 b\u2190 2 \u22C4 c\nd";
  // Finds the first occurrence, so a piece must not appear earlier in src. Offsets count bytes,
  // and the arrow and the diamond take three each.
  const auto at = [&](std::string_view piece) {
    const std::uint64_t s = src.find(piece);
    return Span{s, s + piece.size()};
  };
  EXPECT_EQ(explain::source_of(src, at("b\u2190 2")), "b\u2190 2");
  // The span covers only byte 0, but the text runs on to the diamond at byte 7 and loses the blank
  // before it, giving bytes 0 to 6.
  EXPECT_EQ(explain::source_of(src, at("a")), "a\u2190 1");
  EXPECT_EQ(explain::source_of(src, at("c")), "c");
  // The line feed separates sentences as well, so nothing from the line before is included.
  EXPECT_EQ(explain::source_of(src, at("d")), "d");
  EXPECT_EQ(explain::source_of(src, Span{3, 3}), "");                     // empty
  EXPECT_EQ(explain::source_of(src, Span{0, src.size() + 1}), "");       // past the end
  EXPECT_EQ(explain::source_of(src, Span{2, 4}), "");                     // inside the arrow's bytes
}

TEST(Explain, NodesOnlyAplBuilds) {
  std::vector<Box<Expr>> slots;
  slots.emplace_back(num(1));
  // An empty box stands for an index left out: it prints as nothing after the semicolon in "m[i;]"
  // and gets no entry under "index:".
  slots.emplace_back();
  const Program p = program(
      block(Expr(ex::AmendIndex{"m", std::move(slots), Box<Expr>(num(9)), 1, Scope::Local, {}}),
            Expr::print(num(2), true), Expr(ex::Input{true, {}}),
            ctl(ctl::Guard{block(num(1)), block(num(2))}), ctl(ctl::Cond{block(num(1)), block(), block(num(3))}),
            ctl(ctl::BranchBy{Box<Expr>(num(2)), Box<Expr>(num(0))}), ctl(ctl::Branch{Box<Expr>(num(0))})),
      rules::Lang::Apl, {});
  const TraceMap none;
  // The tree is only printed, never run, so the input node reads nothing and no line shows a
  // result.
  Writer w{p, none, {}};
  for (const Expr& s : p.statements) w.expr_lines(s, 1);
  // Compared as a whole, so order and indentation count too. The conditional's empty body still
  // prints its "body:" heading.
  EXPECT_EQ(w.out,
            "  amend m[i;]\n"
            "    index:\n"
            "      const 1\n"
            "    value:\n"
            "      const 9\n"
            "  print and pass on (no line break)\n"
            "    const 2\n"
            "  reads stdin and runs the line\n"
            "  guard \u2014 the dfn's answer when it holds\n"
            "    test:\n"
            "      const 1\n"
            "    body:\n"
            "      const 2\n"
            "  conditional \u2192\u2192 \u2026 \u2190\u2192 \u2026 \u2190\u2190\n"
            "    test:\n"
            "      const 1\n"
            "    body:\n"
            "    otherwise:\n"
            "      const 3\n"
            "  branch \u2192 this many lines on, when the test holds\n"
            "    const 2\n"
            "    const 0\n"
            "  branch \u2192\n"
            "    const 0\n");
}

TEST(Explain, TextBuilders) {
  // Infinite ranks use the underscore forms, but a finite negative rank keeps the hyphen, whereas
  // brief writes negative numbers with an underscore.
  EXPECT_EQ(explain::ranks({INF, -INF, -2}), "_ __ -2");
  EXPECT_EQ(explain::ranks({0, 1, 2}), "0 1 2");
  EXPECT_EQ(explain::shape_dtype({}, DataKind::Complex), "scalar complex");
  EXPECT_EQ(explain::shape_dtype({2, 0, 3}, DataKind::Char), "2 0 3 $ character");
  EXPECT_EQ(explain::brief(Array::from_i64({1, -2, 3})), "1 _2 3");
  // Seven elements are too many to list, so the shape and type stand in for the values.
  EXPECT_EQ(explain::brief(Array::from_i64({1, 2, 3, 4, 5, 6, 7})), "7 $ integer");
  EXPECT_EQ(explain::brief(Array::boxed(Array::scalar_i64(1))), "scalar boxed");
  // Only four elements, but a matrix is summarised by its shape.
  EXPECT_EQ(explain::brief(Array({2, 2}, Data(std::vector<std::int64_t>{1, 2, 3, 4}))), "2 2 $ integer");
  EXPECT_EQ(explain::brief(Array::scalar_f64(-0.5)), "_0.5");
}

TEST(Explain, DeviceLine) {
  const Program p = program(block(num(1)));
  const device::Device cpu;
  // The line feeds on both sides require the device to have a line of its own; plain explain must
  // not mention one.
  EXPECT_NE(p.explain_on(cpu, std::nullopt).find("\ndevice: cpu\n"), std::string::npos);
  EXPECT_EQ(p.explain(std::nullopt).find("device:"), std::string::npos);
}

}  // namespace
}  // namespace vorn::testing
