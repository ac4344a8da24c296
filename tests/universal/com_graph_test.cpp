/*
 * Checks the parsing and evaluation of knot graphs, where the text gives a knot count and then x y
 * pairs. Each test parses into a zeroed graph, sets the scale by hand and then asks for values.
 * Bad input goes through ParseError, which turns the thrown drop error into its message.
 */
#include <gtest/gtest.h>

#include <string>

#include "universal/universal_public.h"

namespace {

// Returns an empty string when parsing succeeds, so comparing with an expected message also fails
// if no error was raised.
std::string ParseError(graph_float_t *graph, const char *text, const char *name) {
  try {
    GraphFloat_ParseBuffer(graph, text, name);
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_DROP);
    return Com_GetErrorMessage();
  }
  return "";
}

TEST(GraphFloat, TwoKnotLineInterpolatesAndExtends) {
  graph_float_t graph{};
  GraphFloat_ParseBuffer(&graph, "\n2\n0 0\n1 1\n", "aim_assist/view_input_0.graph");
  graph.scale = 1.0f;
  EXPECT_EQ(graph.knotCount, 2);
  EXPECT_STREQ(graph.name, "aim_assist/view_input_0.graph");
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph, 0.5f), 0.5f);
  // Below the first knot the first segment's line is carried on, but past the last knot the result
  // is -1.
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph, -0.5f), -0.5f);
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph, 2.0f), -1.0f);
  graph.scale = 2.0f;
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph, 0.25f), 0.5f);
}

TEST(GraphFloat, SeveralKnotsAndClosingBrace) {
  graph_float_t graph{};
  // The brace ends the list, so the trailing 7 7 is not counted as a fourth knot.
  GraphFloat_ParseBuffer(&graph, "3 0 0 0.5 1 1.0 -1 } 7 7", "g");
  graph.scale = 1.0f;
  EXPECT_EQ(graph.knotCount, 3);
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph, 0.25f), 0.5f);
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph, 0.75f), 0.0f);
  graph_float_t single{};
  GraphFloat_ParseBuffer(&single, "1 0 5", "g");
  single.scale = 1.0f;
  // One knot makes no segment, so even its own x gives -1 and not 5.
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&single, 0.0f), -1.0f);
}

// A step at the first knot (two knots at one x) gives the step's upper knot at and below it, where the
// segment of no width divided by 0 and gave a NaN or an infinity.
TEST(GraphFloat, StepAtTheFirstKnotGivesANumber) {
  graph_float_t graph{};
  GraphFloat_ParseBuffer(&graph, "3 0 0 0 0.5 1 1", "g");
  graph.scale = 2.0f;
  for (const float x : {0.0f, -0.5f}) EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph, x), 1.0f) << x;
  // Halfway from (0, 0.5) to (1, 1) is 0.75, times the scale of 2.
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph, 0.5f), 1.5f);
  graph_float_t flat{};
  GraphFloat_ParseBuffer(&flat, "2 0.25 0.75 0.25 0.75", "g");
  flat.scale = 1.0f;
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&flat, 0.25f), 0.75f);
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&flat, 0.5f), -1.0f);
}

TEST(GraphFloat, CountMismatchAndTooManyKnotsAreDropErrors) {
  graph_float_t graph{};
  EXPECT_EQ(ParseError(&graph, "3 0 0 1 1", "short.graph"),
            "\x15GraphFloat_ParseBuffer: Error parsing graph file [short.graph]");
  // One knot more than the limit of 32, with a count that agrees, so only the limit can be the
  // cause.
  std::string text = "33";
  for (int i = 0; i < 33; ++i) text += " " + std::to_string(i) + " 1";
  EXPECT_EQ(ParseError(&graph, text.c_str(), "long.graph"),
            "\x15GraphFloat_ParseBuffer: File [long.graph] has too many knots.  Max is [32]\n");
  // A dangling x without its y is not a knot.
  EXPECT_EQ(ParseError(&graph, "2 0 0 1", "odd.graph"),
            "\x15GraphFloat_ParseBuffer: Error parsing graph file [odd.graph]");
}

TEST(GraphFloat, LongNameIsCut) {
  const std::string name(70, 'n');
  graph_float_t graph{};
  GraphFloat_ParseBuffer(&graph, "0", name.c_str());
  // Of 70 characters 63 remain, and the name still ends in a terminator.
  EXPECT_EQ(std::string(graph.name), name.substr(0, 63));
}

}  // namespace
