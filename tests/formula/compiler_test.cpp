/*
 * Runs compileFormula on formula source and checks the record it fills through dumpRecord's text
 * and the line-numbered messages of CompileResult. The compile helper names parameters into the
 * record first, so matching identifiers dump as P0 and up, then flattens the messages into one
 * string. Golden and error tables pin tree shapes, precedence, the hoisting of call arguments into
 * numbered assign lines referenced as @n, and each refusal's text. Later tests cover abandoned
 * statements, recompiling into a used record and the size limits of the stored form.
 */
#include <gtest/gtest.h>

#include "formula/compiler.h"
#include "formula/record_dump.h"

namespace lq::formula {
namespace {

struct Compiled {
    FormulaRecord rec;
    CompileResult result;
    std::string dump;
    std::string messages;  // "line N: text\n" for each written message
};

// Parameter names go into the record's slots before compiling, so an identifier equal to the name
// in slot i dumps as Pi; type 1 is the default, and each message becomes a "line N: text" line in
// the result's order.
Compiled compile(std::string_view src, int type = 1, std::array<std::string, kMaxParams> params = {}) {
    Compiled c;
    for (std::size_t i = 0; i < kMaxParams; ++i) c.rec.params[i].name = params[i];
    c.result = compileFormula(src, c.rec, type);
    c.dump = dumpRecord(c.rec);
    for (const auto& m : c.result.messages) c.messages += "line " + std::to_string(m.line) + ": " + m.text + "\n";
    return c;
}

// One source with its expected dump; type 5 lets symbol prefixes such as A.CLOSE through, which
// type 1 refuses in ErrorTable.
struct Golden {
    const char* src;
    const char* dump;
    int type = 1;
};

// Trees of the compiler's edge cases. A change in the shape of any tree shows here.
TEST(FormulaCompiler, GoldenTrees) {
    // The cases pin precedence (OR and AND at one level, left to right; unary minus and NOT
    // binding tighter than comparison), the hoisting of call arguments that are not plain leaves
    // into assign lines, even a parenthesised C, colour values with red in the low byte
    // (RGB(1,2,3) gives 0x030201), and the rewriting of some numeric first arguments: ZIG(3,10)
    // becomes ZIG(CLOSE,10) while ZIG(3) stays.
    const Golden cases[] = {
        {"MA5:MA(C,5),COLORRED,LINETHICK2;", "0 output MA5: MA(CLOSE, 5)  attrs: colour=0x0000FF thick=2\n"},
        {"X:=C-O; Y:REF(X,1)+X;", "0 assign: (- CLOSE OPEN)\n1 output Y: (+ REF(@0, 1) @0)\n"},
        {"MA(C+O,5);", "0 assign: (+ CLOSE OPEN)\n1 output: MA(@0, 5)\n"},
        {"C>O AND C>REF(C,1) OR V>0;", "0 output: (OR (AND (> CLOSE OPEN) (> CLOSE REF(CLOSE, 1))) (> VOL 0))\n"},
        {"C OR O AND H;", "0 output: (AND (OR CLOSE OPEN) HIGH)\n"},
        {"1+2*3-4/2;", "0 output: (- (+ 1 (* 2 3)) (/ 4 2))\n"},
        {"-C*O; NOT C>O; --C;", "0 output: (* (NEG CLOSE) OPEN)\n1 output: (> (NOT CLOSE) OPEN)\n2 output: (NEG (NEG CLOSE))\n"},
        {"(C+O)*2;", "0 output: (* (+ CLOSE OPEN) 2)\n"},
        {"ZIG(3,10); ZIG(C,10); PEAK(1,5,1); ZIG(3); TROUGH(4,5,1);",
         "0 output: ZIG(CLOSE, 10)\n1 output: ZIG(CLOSE, 10)\n2 output: PEAK(HIGH, 5, 1)\n3 output: ZIG(3)\n"
         "4 output: TROUGH(4, 5, 1)\n"},
        {"A.CLOSE-B.CLOSE; C.REAL_HQ(7); E.CAPITAL;",
         "0 output: (- A.CLOSE B.CLOSE)\n1 output: C.REAL[7]\n2 output: E.FINANCE[7]\n", 5},
        {"REAL_HQ(0)+DYNAINFO(29)+REAL_NEW+FINANCE(41)+CAPITAL+INDEX_MONE+DATE+COMPOSITE('PE');",
         "0 output: (+ (+ (+ (+ (+ (+ (+ REAL[0] REAL[29]) REAL[7]) FINANCE[41]) FINANCE[7]) INDEX_MONE) TIME[1]) "
         "COMPOSITE('PE'))\n"},
        {"DRAWTEXT(C>O,L,'up'); PARTLINE(C,C>O,COLORRED,C<O,RGB(0,255,0)); STICKLINE(C>O,C,O,0.8,0);",
         "0 assign: (> CLOSE OPEN)\n1 output: DRAWTEXT(@0, LOW, 'up')\n2 assign: (> CLOSE OPEN)\n"
         "3 assign: (< CLOSE OPEN)\n4 output: PARTLINE(CLOSE, @2, 255, @3, 65280)\n5 assign: (> CLOSE OPEN)\n"
         "6 output: STICKLINE(@5, CLOSE, OPEN, 0.8, 0)\n"},
        {"X:C,COLOR00FF00,STICK,BPK,RGB(1,2,3),LINE_THICK(9);",
         "0 output X: CLOSE  attrs: colour=0x00FF00 style=0 signal=16 colour=0x030201 thick=9\n"},
        {"N1:=MA(C,N); X:N1*N; MA(N1,N);", "0 assign: MA(CLOSE, P0)\n1 output X: (* @0 P0)\n2 output: MA(@0, P0)\n"},
        {"X:=1; X:=X+1; X;", "0 assign: 1\n1 assign: (+ @0 1)\n2 output: @1\n"},
        {";;C;", "0 output: CLOSE\n"},
        {"MA(MA(C,5),MA(O,10));", "0 assign: MA(CLOSE, 5)\n1 assign: MA(OPEN, 10)\n2 output: MA(@0, @1)\n"},
        {"BARSCOUNT(); MA(-5,2); MA((C),2);",
         "0 output: BARSCOUNT()\n1 assign: (NEG 5)\n2 output: MA(@1, 2)\n3 assign: CLOSE\n4 output: MA(@3, 2)\n"},
    };
    for (const auto& g : cases) {
        // Every golden names parameter 0 N, which is why N1:=MA(C,N) dumps P0 while N1 stays a
        // variable.
        const Compiled c = compile(g.src, g.type, {"N", "", "", "", "", ""});
        EXPECT_EQ(c.messages, "") << g.src;
        EXPECT_TRUE(c.result.ok()) << g.src;
        EXPECT_EQ(c.dump, g.dump) << g.src;
    }
}

TEST(FormulaCompiler, ArgumentsOfOneCallAreContiguous) {
    const Compiled c = compile("MA(C, EMA(O,5));");
    // Inner call's arguments first, then the outer call's two.
    ASSERT_EQ(c.rec.args.size(), 4u);
    const Node& outer = c.rec.nodes[static_cast<std::size_t>(c.rec.lines[1].root)];
    EXPECT_EQ(outer.leaf.firstArg, 2);
    EXPECT_EQ(outer.leaf.lastArg, 3);
    EXPECT_EQ(outer.leaf.startCount, -1);
}

TEST(FormulaCompiler, MacdKdjAndHiddenLines) {
    const Compiled macd = compile(
        "DIF:EMA(CLOSE,SHORT)-EMA(CLOSE,LONG);\nDEA:EMA(DIF,MID);\nMACD:(DIF-DEA)*2,COLORSTICK;\n", 1,
        {"SHORT", "LONG", "MID", "", "", ""});
    EXPECT_EQ(macd.messages, "");
    EXPECT_EQ(macd.dump,
              "0 output DIF: (- EMA(CLOSE, P0) EMA(CLOSE, P1))\n"
              "1 output DEA: EMA(@0, P2)\n"
              "2 output MACD: (* (- @0 @1) 2)  attrs: style=1\n");

    const Compiled kdj = compile(
        "RSV:=(CLOSE-LLV(LOW,N))/(HHV(HIGH,N)-LLV(LOW,N))*100;\nK:SMA(RSV,M1,1);\nD:SMA(K,M2,1);\nJ:3*K-2*D;\n", 1,
        {"N", "M1", "M2", "", "", ""});
    EXPECT_EQ(kdj.messages, "");
    EXPECT_EQ(kdj.dump,
              "0 assign: (* (/ (- CLOSE LLV(LOW, P0)) (- HHV(HIGH, P0) LLV(LOW, P0))) 100)\n"
              "1 output K: SMA(@0, P1, 1)\n"
              "2 output D: SMA(@1, P2, 1)\n"
              "3 output J: (- (* 3 @1) (* 2 @2))\n");

    // Nested IFs hoist from the inside out: both comparisons and -V get lines before the inner IF,
    // which the outer IF then references as @3.
    const Compiled hidden = compile("OBV:SUM(IF(C>REF(C,1),V,IF(C<REF(C,1),-V,0)),0);");
    EXPECT_EQ(hidden.messages, "");
    EXPECT_EQ(hidden.dump,
              "0 assign: (> CLOSE REF(CLOSE, 1))\n"
              "1 assign: (< CLOSE REF(CLOSE, 1))\n"
              "2 assign: (NEG VOL)\n"
              "3 assign: IF(@1, @2, 0)\n"
              "4 assign: IF(@0, VOL, @3)\n"
              "5 output OBV: SUM(@4, 0)\n");
}

struct ErrorCase {
    std::string src;
    const char* messages;
    int type = 1;
};

// Each message with the line it is printed on.
TEST(FormulaCompiler, ErrorTable) {
    // Messages carry the line where the offending statement or call starts, even when its text
    // runs onto later lines as in the STICKLINE case; a missing final semicolon is reported on the
    // last line with text, not on trailing blank lines.
    const ErrorCase cases[] = {
        {"X:=C;\nY:X+1", "line 2: syntax error\n"},
        {"X:=C;\nY:X+1\n\n", "line 2: syntax error\n"},
        {"C;\nZ+1;", "line 2: 使用未赋值变量\n"},
        {"MA(Z,5);", "line 1: 使用未赋值变量\n"},
        {"C;\n(C+O;", "line 2: 缺少')'\n"},
        {"MA(C,5;", "line 1: 缺少')'\n"},
        {"\nA.CLOSE;", "line 2: 非套利指标使用品种前缀!\n"},
        {"REAL_HQ(30);", "line 1: REAL_HQ参数超出范围\n"},
        {"DYNAINFO(4294967296);", "line 1: REAL_HQ参数超出范围\n"},
        {"FINANCE(42);", "line 1: FINANCE参数超出范围\n"},
        {"MA(,5);", "line 1: 函数参数错误\n"},
        {"C,LINE_THICK(0);", "line 1: LINE_THICK参数范围为 1..9\n"},
        {"C,LINE_THICK(10);", "line 1: LINE_THICK参数范围为 1..9\n"},
        {"XYZ(C);", "line 1: 使用未知函数\n"},
        {"C+COLORRED;", "line 1: syntax error\n"},
        {"'abc';", "line 1: syntax error\n"},
        {"C<>O;", "line 1: syntax error\n"},
        {"X:=C,COLORRED;", "line 1: syntax error\n"},
        {"C$;", "line 1: syntax error\n"},
        {"MA(C,,5);", "line 1: syntax error\n"},
        {"RGB(1,2,3);", "line 1: syntax error\n"},
        {"A.MA(C,5);", "line 1: syntax error\n", 5},
        {"C!;", "line 1: 非法字符 '0x21',跳过\n"},
        // Drawing functions with a wrong argument count, located where the call starts.
        {"PARTLINE();", "line 1: PARTLINE参数个数错误,应为价位加成对的条件和颜色\n"},
        {"PARTLINE(C,C>O);", "line 1: PARTLINE参数个数错误,应为价位加成对的条件和颜色\n"},
        {"PARTLINE(C,C>O,255,C<O);", "line 1: PARTLINE参数个数错误,应为价位加成对的条件和颜色\n"},
        {"C;\nSTICKLINE(C>O,\nC,O);", "line 2: STICKLINE参数个数错误,应为5个\n"},
        {"DRAWICON(C>O,L);", "line 1: DRAWICON参数个数错误,应为3个\n"},
        {"DRAWTEXT(C>O,L,'a',1);", "line 1: DRAWTEXT参数个数错误,应为3个\n"},
        // Three errors print only the first two; lexer messages are always printed.
        {"Z1;\nZ2;\nZ3;\nXYZ(C);", "line 1: 使用未赋值变量\nline 2: 使用未赋值变量\nline 4: 使用未知函数\n"},
    };
    for (const auto& e : cases) {
        const Compiled c = compile(e.src, e.type);
        EXPECT_EQ(c.messages, e.messages) << e.src;
        // A case counts as compiled only when its messages are the lexer's skip warning, as in the
        // single '!' case.
        const bool onlyWarnings = std::string(e.messages).find("跳过") != std::string::npos;
        EXPECT_EQ(c.result.ok(), onlyWarnings) << e.src;
    }
}

TEST(FormulaCompiler, AbandonedStatementsLeaveNoTablesBehindAndParsingResumes) {
    // Z fails after C+O was already hoisted, yet no assign line or pool name survives: the pool
    // holds only Y and its terminating zero byte.
    const Compiled c = compile("MA(C+O, Z);\nY:C;");
    EXPECT_EQ(c.messages, "line 1: 使用未赋值变量\n");
    EXPECT_EQ(c.dump, "0 output Y: CLOSE\n");
    EXPECT_EQ(c.rec.pool, std::string("Y\0", 2));
    // An abandoned assignment defines nothing.
    EXPECT_EQ(compile("X:=REAL_HQ(99);\nX;").messages, "line 1: REAL_HQ参数超出范围\nline 2: 使用未赋值变量\n");
}

TEST(FormulaCompiler, ShortSourceIsNotCompiled) {
    const Compiled c = compile("C;");
    // Two characters of source are refused with status 1 and no message; a third, even a space, is
    // enough to compile.
    EXPECT_EQ(c.result.status, 1);
    EXPECT_TRUE(c.result.messages.empty());
    EXPECT_TRUE(compile("C; ").result.ok());
}

TEST(FormulaCompiler, PreviousTablesAreReleased) {
    Compiled c = compile("X:C;");
    // Compiling into a record that already holds tables replaces them instead of appending, so
    // only Y's line remains.
    compileFormula("Y:O+H;", c.rec, 1);
    EXPECT_EQ(dumpRecord(c.rec), "0 output Y: (+ OPEN HIGH)\n");
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Limits: the compiler's own (lines, arguments, attributes) and those that keep the stored form's
// 16-bit sizes and the walkers' recursion in bounds. Each refuses with a message of its own.
TEST(FormulaCompiler, LimitsAreRefusedWithAMessage) {
    // 320 lines pass and 321 are refused; MA(C+1,5) after 320 lines needs a hidden assign for C+1
    // as the 321st line, and that is refused with the expression message instead.
    EXPECT_EQ(compile(repeat("C;", 320)).messages, "");
    EXPECT_EQ(compile(repeat("C;", 321)).messages, "line 1: 公式行数超过320行\n");
    EXPECT_EQ(compile(repeat("C;", 320) + "MA(C+1,5);").messages, "line 1: 表达式错误\n");
    // 300 COLORRED plus 101 STICK make 401 attributes against the 400 allowed, in only 301 lines.
    EXPECT_EQ(compile(repeat("C,COLORRED;", 300) + "C" + repeat(",STICK", 101) + ";").messages,
              "line 1: 线型属性超过400个\n");
    // 300 MA calls use 600 argument slots and PARTLINE adds 681, 1281 in all, one over 1280.
    EXPECT_EQ(compile(repeat("MA(C,5);", 300) + "PARTLINE(C" + repeat(",C", 680) + ");").messages,
              "line 1: 函数参数超过1280个\n");
    // 199 additions nest 199 deep and pass; 200 reach the limit, as do 300 parentheses or 300
    // nested calls.
    EXPECT_EQ(compile(repeat("C+", 199) + "C;").messages, "");
    EXPECT_EQ(compile(repeat("C+", 200) + "C;").messages, "line 1: 表达式嵌套过深(最多200层)\n");
    EXPECT_EQ(compile(repeat("(", 300) + "C" + repeat(")", 300) + ";").messages,
              "line 1: 表达式嵌套过深(最多200层)\n");
    EXPECT_EQ(compile(repeat("MA(", 300) + "C" + repeat(",5)", 300) + ";").messages,
              "line 1: 表达式嵌套过深(最多200层)\n");
    // 33 000 nodes: long sums split over lines stay under the depth limit.
    EXPECT_EQ(compile(repeat(repeat("C+", 150) + "C;", 110)).messages,
              "line 1: 公式过长,表达式节点超过32767个\nline 1: 公式过长,表达式节点超过32767个\n");
    const std::string text(290, 'x');
    // 113 strings of 290 bytes make 32,770 bytes of text, already past 32,767.
    EXPECT_EQ(compile(repeat("DRAWTEXT(C,C,'" + text + "');", 113)).messages, "line 1: 公式过长,字符串超过32767字节\n");
}

}  // namespace
}  // namespace lq::formula
