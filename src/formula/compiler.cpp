/*
 * Compiles formula source into a FormulaRecord by recursive descent. compileFormula clears the
 * record's tables and hands the text up to its first NUL to a Parser, which reads statements until
 * the end token. Each statement appends to the record's shared tables: lines, expression nodes,
 * call arguments, line attributes and a NUL-separated string pool. A failing statement is rolled
 * back to the table sizes it began with, so the record holds only whole statements, and parsing
 * resumes after the next semicolon. Errors are counted in the CompileResult, and any error sets
 * its status to 1.
 */
#include "formula/compiler.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "formula/functions.h"

namespace lq::formula {
namespace {

// Thrown to abandon the statement being parsed; its message, if any, is already written.
struct Abandon {};

// node indexes m_rec.nodes; bare marks a single leaf that a call argument can take inline instead
// of through a hidden line.
struct Expr {
    std::int32_t node = -1;
    bool bare = false;  // a single number, data field, variable or parameter, unparenthesised
};

class Parser {
public:
    // Lexer messages go straight into the result, outside the kMaxWrittenErrors cap. Only messages
    // of Error severity mark the parse as failed.
    Parser(std::string_view source, FormulaRecord& record, int formulaType, CompileResult& result)
        : m_source(source.substr(0, source.find('\0'))),
          m_params(record.paramNames()),
          m_lexer(m_source, m_params, [this](const std::string& text, int line, Severity sev) {
              m_result.messages.push_back({line, sev, text});
              if (sev == Severity::Error) m_failed = true;
          }),
          m_rec(record),
          m_type(formulaType),
          m_result(result) {}

    void run() {
        advance();
        while (m_tok.tok != Tok::End) statement();
        // errorCount includes errors past the written cap, and m_failed covers lexer errors and
        // failQuietly, so any of them gives status 1.
        if (m_failed || m_result.errorCount > 0) m_result.status = 1;
    }

private:
    // ---- tokens ----
    void advance() {
        // One-token lookahead: peek fills m_next, and advance consumes that token before asking
        // the lexer for a new one.
        if (m_next) {
            m_tok = std::move(*m_next);
            m_next.reset();
        } else {
            m_tok = m_lexer.next();
        }
    }
    const Token& peek() {
        if (!m_next) m_next = m_lexer.next();
        return *m_next;
    }
    bool accept(Tok t) {
        if (m_tok.tok != t) return false;
        advance();
        return true;
    }
    void expect(Tok t) {
        if (!accept(t)) fail("syntax error");
    }

    // ---- messages ----
    void error(const std::string& text) {
        ++m_result.errorCount;
        // Errors past kMaxWrittenErrors are still counted, so they still fail the compile, but no
        // message is written for them.
        if (m_result.errorCount <= kMaxWrittenErrors) m_result.messages.push_back({m_tok.line, Severity::Error, text});
    }
    [[noreturn]] void fail(const std::string& text) {
        error(text);
        // Caught in statement(), which rolls the tables back and skips to the next semicolon.
        throw Abandon{};
    }
    // Like fail, but reports the given line instead of the current token's line.
    [[noreturn]] void failAt(int line, const std::string& text) {
        ++m_result.errorCount;
        if (m_result.errorCount <= kMaxWrittenErrors) m_result.messages.push_back({line, Severity::Error, text});
        throw Abandon{};
    }
    [[noreturn]] void failQuietly() {
        // Abandons the statement without writing a message; m_failed still makes the status 1.
        m_failed = true;
        throw Abandon{};
    }

    // ---- statements ----
    void statement() {
        // The sizes are taken before parsing so that Abandon can truncate every table back.
        // m_depth is kept parallel to the nodes and is cut to the same size.
        const std::size_t lines = m_rec.lines.size(), nodes = m_rec.nodes.size(), args = m_rec.args.size(),
                          attrs = m_rec.attrs.size(), pool = m_rec.pool.size();
        try {
            parseStatement();
        } catch (const Abandon&) {
            m_rec.lines.resize(lines);
            m_rec.nodes.resize(nodes);
            m_depth.resize(nodes);
            m_rec.args.resize(args);
            m_rec.attrs.resize(attrs);
            m_rec.pool.resize(pool);
            m_nesting = 0;
            // Discard input up to the next ";" and resume with the statement after it.
            while (m_tok.tok != Tok::End && m_tok.tok != Tok::Semicolon) advance();
            // If skipping stopped at the end of input, this accept does nothing and run() ends.
            accept(Tok::Semicolon);
        }
    }

    void parseStatement() {
        // A lone ";" adds nothing.
        if (accept(Tok::Semicolon)) return;
        // The lookahead tells an assignment or named output apart from an expression that merely
        // begins with a variable.
        if (m_tok.tok == Tok::Variable && (peek().tok == Tok::Assign || peek().tok == Tok::Output)) {
            const std::string name = m_tok.text;
            advance();
            const bool assign = m_tok.tok == Tok::Assign;
            advance();
            const Expr e = expression();
            Line line;
            line.root = e.node;
            if (assign) {
                // Assignment lines take no attributes. Output lines accept a comma-separated
                // attribute list before the semicolon.
                expect(Tok::Semicolon);
                line.kind = LineKind::Assign;
            } else {
                line.kind = LineKind::Output;
                line.nameOffset = static_cast<std::int16_t>(addPool(name));
                attributes(line);
                expect(Tok::Semicolon);
            }
            const int index = addLine(line, false);
            // The name is bound only after the line is added, so a failed statement never binds
            // it. A redefinition rebinds the name, while earlier references keep the old line
            // index.
            m_symbols[name] = static_cast<std::int16_t>(index);
            return;
        }
        const Expr e = expression();
        Line line;
        line.root = e.node;
        line.kind = LineKind::Output;
        attributes(line);
        expect(Tok::Semicolon);
        addLine(line, false);
    }

    // Only attributes are appended while the loop runs, so a line's attributes form the contiguous
    // range firstAttr..lastAttr.
    void attributes(Line& line) {
        while (accept(Tok::Comma)) {
            Attribute a;
            switch (m_tok.tok) {
                case Tok::DrawStyle:
                case Tok::Signal:
                case Tok::LineThick:
                    a.kind = m_tok.value.kind;
                    a.value = m_tok.value.code;
                    advance();
                    break;
                case Tok::Colour:
                    a.kind = Kind::Colour;
                    a.value = m_tok.value.code;
                    advance();
                    break;
                case Tok::Rgb:
                    a.kind = Kind::Colour;
                    a.value = rgb();
                    break;
                case Tok::LineThickCall: {
                    advance();
                    const std::int64_t n = integerInParens();
                    if (n < 1 || n > 9) fail("LINE_THICK参数范围为 1..9");
                    a.kind = Kind::LineThick;
                    a.value = static_cast<std::int32_t>(n);
                    break;
                }
                default:
                    fail("syntax error");
            }
            // The cap is checked before the push, so the table never exceeds kMaxAttrs.
            if (m_rec.attrs.size() >= kMaxAttrs) fail("线型属性超过400个");
            m_rec.attrs.push_back(a);
            const auto index = static_cast<std::int16_t>(m_rec.attrs.size() - 1);
            if (line.firstAttr < 0) line.firstAttr = index;
            line.lastAttr = index;
        }
    }

    // ---- expressions, loosest first ----
    struct Nest {
        // Bounds the parser's own recursion through expression() and unary(). The destructor also
        // runs while an Abandon unwinds, so the count falls back as frames are left.
        explicit Nest(Parser& p) : m_p(p) {
            if (++m_p.m_nesting > kMaxDepth) m_p.fail("表达式嵌套过深(最多200层)");
        }
        ~Nest() { --m_p.m_nesting; }
        Parser& m_p;
    };

    Expr expression() {
        Nest nest(*this);
        Expr left = comparison();
        // Precedence from loosest: AND/OR, comparisons, + and −, * and /, then unary. Every level
        // is left-associative, so a<b<c parses as (a<b)<c.
        while (m_tok.tok == Tok::And || m_tok.tok == Tok::Or) {
            const OpCode op = m_tok.tok == Tok::And ? OpCode::And : OpCode::Or;
            advance();
            left = binary(op, left, comparison());
        }
        return left;
    }
    Expr comparison() {
        Expr left = sum();
        for (;;) {
            OpCode op;
            switch (m_tok.tok) {
                case Tok::Eq: op = OpCode::Eq; break;
                case Tok::Gt: op = OpCode::Gt; break;
                case Tok::Ge: op = OpCode::Ge; break;
                case Tok::Lt: op = OpCode::Lt; break;
                case Tok::Le: op = OpCode::Le; break;
                default: return left;
            }
            advance();
            left = binary(op, left, sum());
        }
    }
    Expr sum() {
        Expr left = product();
        while (m_tok.tok == Tok::Plus || m_tok.tok == Tok::Minus) {
            const OpCode op = m_tok.tok == Tok::Plus ? OpCode::Add : OpCode::Sub;
            advance();
            left = binary(op, left, product());
        }
        return left;
    }
    Expr product() {
        Expr left = unary();
        while (m_tok.tok == Tok::Star || m_tok.tok == Tok::Slash) {
            const OpCode op = m_tok.tok == Tok::Star ? OpCode::Mul : OpCode::Div;
            advance();
            left = binary(op, left, unary());
        }
        return left;
    }
    Expr unary() {
        if (m_tok.tok == Tok::Minus || m_tok.tok == Tok::Not) {
            const OpCode op = m_tok.tok == Tok::Minus ? OpCode::Neg : OpCode::Not;
            advance();
            // Repeated signs such as "----x" recurse without passing through expression(), so they
            // need their own guard.
            Nest nest(*this);
            const Expr operand = unary();
            Node n;
            n.code = static_cast<std::uint16_t>(op);
            n.left = operand.node;
            return {addNode(n), false};
        }
        return primary();
    }

    Expr binary(OpCode op, Expr left, Expr right) {
        Node n;
        n.code = static_cast<std::uint16_t>(op);
        n.left = left.node;
        n.right = right.node;
        return {addNode(n), false};
    }

    // The node code is the value's kind, and the result is marked bare.
    Expr leaf(const Value& v) {
        Node n;
        n.code = static_cast<std::uint16_t>(v.kind);
        n.leaf = v;
        return {addNode(n), true};
    }

    Expr primary() {
        switch (m_tok.tok) {
            case Tok::Integer:
            case Tok::Real: {
                const Value v = Value::num(m_tok.value.number);
                advance();
                return leaf(v);
            }
            case Tok::Variable: {
                const auto it = m_symbols.find(m_tok.text);
                // The variable must be bound by an earlier statement; a missing name or a negative
                // index both count as unassigned.
                if (it == m_symbols.end() || it->second < 0) fail("使用未赋值变量");
                advance();
                return leaf(Value::of(Kind::LineRef, it->second));
            }
            case Tok::Parameter: {
                const Value v = m_tok.value;
                advance();
                return leaf(v);
            }
            case Tok::Function:
                return call();
            case Tok::UnknownFunction:
                failQuietly();
            case Tok::LParen: {
                advance();
                const Expr inner = expression();
                // A missing ')' is reported but parsing goes on as if it were there. The result is
                // no longer bare, so "(x)" as a call argument becomes a hidden line.
                if (!accept(Tok::RParen)) error("缺少')'");
                return {inner.node, false};
            }
            case Tok::VarietyPrefix: {
                // Only the formula types that allowsVarietyPrefix accepts may use a prefix, and a
                // data field must follow it.
                if (!allowsVarietyPrefix(m_type)) fail("非套利指标使用品种前缀!");
                const auto prefix = static_cast<std::uint8_t>(m_tok.value.code);
                advance();
                auto v = dataField();
                if (!v) fail("syntax error");
                v->prefix = prefix;
                return leaf(*v);
            }
            default:
                if (auto v = dataField()) return leaf(*v);
                fail("syntax error");
        }
    }

    // A data field at the current token (consumed), or nullopt when the token starts none.
    std::optional<Value> dataField() {
        // The value is copied before advance() replaces m_tok.
        Value v = m_tok.value;
        switch (m_tok.tok) {
            case Tok::PriceField:
            case Tok::TimeField:
            case Tok::IndexMone:
            case Tok::RealField:
            case Tok::Capital:
                advance();
                return v;
            case Tok::RealHq: {
                advance();
                const std::int64_t n = integerInParens();
                // The REAL_HQ index must lie in 0..29 and the FINANCE index in 0..41; the pool and
                // node tables are untouched by either.
                if (n < 0 || n > 29) fail("REAL_HQ参数超出范围");
                return Value::of(Kind::RealField, static_cast<std::int32_t>(n));
            }
            case Tok::Finance: {
                advance();
                const std::int64_t n = integerInParens();
                if (n < 0 || n > 41) fail("FINANCE参数超出范围");
                return Value::of(Kind::Finance, static_cast<std::int32_t>(n));
            }
            case Tok::Composite: {
                advance();
                expect(Tok::LParen);
                if (m_tok.tok != Tok::String) fail("syntax error");
                // The string goes into the pool, and the value keeps only its offset.
                const std::int32_t offset = addPool(stringText(m_tok));
                advance();
                expect(Tok::RParen);
                return Value::of(Kind::Composite, offset);
            }
            default:
                return std::nullopt;
        }
    }

    std::int64_t integerInParens() {
        expect(Tok::LParen);
        if (m_tok.tok != Tok::Integer) fail("syntax error");
        const std::int64_t n = m_tok.integer;
        advance();
        expect(Tok::RParen);
        return n;
    }

    std::int32_t rgb() {
        advance();
        expect(Tok::LParen);
        std::int64_t c[3];
        for (int i = 0; i < 3; ++i) {
            if (i > 0) expect(Tok::Comma);
            if (m_tok.tok != Tok::Integer) fail("syntax error");
            // Each component is masked to its low byte, so 300 becomes 44. The result is first +
            // 256·second + 65536·third; for example, (255,0,128) gives 255 + 8388608 = 8388863.
            c[i] = m_tok.integer & 0xFF;
            advance();
        }
        expect(Tok::RParen);
        return static_cast<std::int32_t>(c[0] + 256 * c[1] + 65536 * c[2]);
    }

    Expr call() {
        // Code and line are taken before advance() moves past the function name.
        const auto code = static_cast<std::int16_t>(m_tok.value.code);
        const int line = m_tok.line;
        advance();
        expect(Tok::LParen);
        std::vector<Value> args;
        // A leading comma is rejected, and "f()" gives an empty argument list.
        if (m_tok.tok == Tok::Comma) fail("函数参数错误");
        if (!accept(Tok::RParen)) {
            for (;;) {
                args.push_back(argument());
                if (accept(Tok::Comma)) continue;
                // As with parentheses, a missing ')' is reported and the call is still built.
                if (!accept(Tok::RParen)) error("缺少')'");
                break;
            }
        }
        // ZIG and its family name the price by a small number: 0 open, 1 high, 2 low, 3 close.
        if (takesPriceFieldNumber(code) && args.size() >= 2 && args[0].kind == Kind::Number) {
            const double k = args[0].number;
            // This applies only with at least two arguments and a plain number first; for example,
            // ZIG(3, 5) turns the 3 into PriceField 4.
            if (k == 0 || k == 1 || k == 2 || k == 3) args[0] = Value::of(Kind::PriceField, static_cast<std::int32_t>(k) + 1);
        }
        if (!drawingArgumentsFit(code, args.size())) {
            const FunctionInfo* f = findFunctionByCode(code);
            // Located where the call starts, which for a call over several lines is not where it ends.
            failAt(line, std::string(f ? f->name : "") + "参数个数错误,应为" +
                 (code == 2503 ? std::string("价位加成对的条件和颜色") : std::to_string(code == 2502 ? 5 : 3) + "个"));
        }
        // The total across all calls is capped, so this checks the table size after the new
        // arguments are added.
        if (m_rec.args.size() + args.size() > kMaxArgs) fail("函数参数超过1280个");
        Value v = Value::of(Kind::Call, code);
        if (!args.empty()) {
            v.firstArg = static_cast<std::int16_t>(m_rec.args.size());
            // The arguments are stored contiguously, and firstArg..lastArg is inclusive. A call
            // without arguments leaves both at their defaults.
            v.lastArg = static_cast<std::int16_t>(m_rec.args.size() + args.size() - 1);
            m_rec.args.insert(m_rec.args.end(), args.begin(), args.end());
        }
        const Expr e = leaf(v);
        // A call is never bare, so a call nested inside another call's argument becomes a hidden
        // line.
        return {e.node, false};
    }

    // Colours, RGB and strings must be whole arguments, followed by ',' or ')'. Any other argument
    // is an expression: a bare leaf is taken inline, and anything else becomes a hidden assignment
    // line that the argument references by line index.
    Value argument() {
        auto direct = [this](const Value& v) {
            advance();
            if (m_tok.tok != Tok::Comma && m_tok.tok != Tok::RParen) fail("syntax error");
            return v;
        };
        switch (m_tok.tok) {
            case Tok::Colour:
                return direct(Value::num(m_tok.value.code));
            case Tok::Rgb: {
                const Value v = Value::num(rgb());
                if (m_tok.tok != Tok::Comma && m_tok.tok != Tok::RParen) fail("syntax error");
                return v;
            }
            case Tok::String:
                return direct(Value::of(Kind::String, addPool(stringText(m_tok))));
            default:
                break;
        }
        const Expr e = expression();
        if (e.bare) {
            const Value v = m_rec.nodes[static_cast<std::size_t>(e.node)].leaf;
            // Popping is valid because a bare result is always the last node added.
            m_rec.nodes.pop_back();
            m_depth.pop_back();
            return v;
        }
        Line hidden;
        hidden.root = e.node;
        hidden.kind = LineKind::Assign;
        // Hidden lines count against kMaxLines like visible ones, but report a different message.
        return Value::of(Kind::LineRef, addLine(hidden, true));
    }

    // ---- tables ----
    std::int32_t addNode(const Node& n) {
        if (m_rec.nodes.size() >= kMaxNodes) fail("公式过长,表达式节点超过32767个");
        int depth = 1;
        // A leaf has depth 1 and an inner node one more than its deeper child. A chain of n
        // additions therefore has depth n+1, which limits long flat sums that Nest alone would not
        // catch.
        if (!n.isLeaf()) {
            depth = 1 + m_depth[static_cast<std::size_t>(n.left)];
            if (n.right >= 0) depth = std::max(depth, 1 + m_depth[static_cast<std::size_t>(n.right)]);
        }
        if (depth > kMaxDepth) fail("表达式嵌套过深(最多200层)");
        m_rec.nodes.push_back(n);
        m_depth.push_back(depth);
        return static_cast<std::int32_t>(m_rec.nodes.size() - 1);
    }

    int addLine(const Line& line, bool hidden) {
        if (m_rec.lines.size() >= kMaxLines) fail(hidden ? "表达式错误" : "公式行数超过320行");
        m_rec.lines.push_back(line);
        return static_cast<int>(m_rec.lines.size() - 1);
    }

    std::int32_t addPool(std::string_view text) {
        // The +1 is for the NUL terminator. Offsets are byte positions of each NUL-terminated
        // string in the pool.
        if (m_rec.pool.size() + text.size() + 1 > kMaxPool) fail("公式过长,字符串超过32767字节");
        const auto offset = static_cast<std::int32_t>(m_rec.pool.size());
        m_rec.pool.append(text);
        m_rec.pool.push_back('\0');
        return offset;
    }

    std::string stringText(const Token& t) const {
        // A NUL cannot be inside (the source ends at its first NUL), so the pool stays addressable.
        return std::string(m_source.substr(t.strFirst, t.strLast - t.strFirst + 1));
    }

    std::string_view m_source;
    std::array<std::string, kMaxParams> m_params;
    Lexer m_lexer;
    FormulaRecord& m_rec;
    int m_type;
    CompileResult& m_result;
    Token m_tok;
    std::optional<Token> m_next;
    std::unordered_map<std::string, std::int16_t> m_symbols;
    std::vector<int> m_depth;
    int m_nesting = 0;
    bool m_failed = false;
};

}  // namespace

CompileResult compileFormula(std::string_view source, FormulaRecord& record, int formulaType) {
    CompileResult result;
    record.clearTables();
    // Text shorter than three characters before the first NUL gives status 1 with no message and
    // the tables left cleared.
    const std::string_view text = source.substr(0, source.find('\0'));
    if (text.size() < 3) {
        result.status = 1;
        return result;
    }
    Parser parser(text, record, formulaType, result);
    parser.run();
    return result;
}

}  // namespace lq::formula
