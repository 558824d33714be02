// l_precomp_eval.cpp: expressions of #if, #elif, #eval, #evalfloat and the $ directives.
// The tokens of an expression are first collected (defines expanded), then turned into two
// flat lists, values and operators, each entry marked with its parenthesis depth; the
// operator that binds tightest is applied until none is left. Every value is carried as a
// 32-bit integer and as a float at once; the mode decides which operators are allowed,
// how the conditional operator chooses and which divisor is tested. Nothing is allocated
// while evaluating: the lists live in fixed local arrays.
#include "botlib/l_precomp.h"

#include <climits>

// Counts every number and every "defined" test of one expression, since slots of the local arrays
// are not handed out again once an entry is unlinked. Parentheses take no slot.
constexpr int MAX_VALUES = 64;
// A minus sign folded into the number after it takes no operator slot, while "!" and "~" take one
// each. The 65th operator fails the whole expression.
constexpr int MAX_OPERATORS = 64;

// List node living in the evaluator's local array. An applied operator writes its result into the
// left operand's node, so the result keeps its place among its neighbours and only the other node
// is unlinked.
struct evalvalue_t {
	int intValue;
	float floatValue;
	int parentheses;
	evalvalue_t *prev, *next;
};

// Holds one operator in source order. The pick compares parentheses first and priority only at
// equal depth, so in (1+2)*3 the "+" at depth 1 goes before the "*" at depth 0.
struct evaloperator_t {
	int op;
	int priority;
	int parentheses;
	evaloperator_t *prev, *next;
};

// Larger numbers bind tighter and only their order matters. The order is that of C, with "?" and
// ":" sharing one level so that, being applied left to right, the "?" stores its condition before
// its ":" asks for it.
int PC_OperatorPriority(int op) {
	switch (op) {
	case P_BIN_NOT:
	case P_LOGIC_NOT: return 16;
	case P_MUL:
	case P_DIV:
	case P_MOD: return 15;
	case P_ADD:
	case P_SUB: return 14;
	case P_RSHIFT:
	case P_LSHIFT: return 13;
	case P_LOGIC_GEQ:
	case P_LOGIC_LEQ:
	case P_LOGIC_GREATER:
	case P_LOGIC_LESS: return 12;
	case P_LOGIC_EQ:
	case P_LOGIC_UNEQ: return 11;
	case P_BIN_AND: return 10;
	case P_BIN_XOR: return 9;
	case P_BIN_OR: return 8;
	case P_LOGIC_AND: return 7;
	case P_LOGIC_OR: return 6;
	case P_QUESTIONMARK:
	case P_COLON: return 5;
	default: return 0;
	}
}

// Tells which operators must follow a value. "?" and ":" count as two separate binary operators
// here. P_SUB is listed too, but a minus with no value before it is taken out before this test is
// reached.
static bool PC_IsBinaryOperator(int op) {
	switch (op) {
	case P_MUL: case P_DIV: case P_MOD: case P_ADD: case P_SUB: case P_LOGIC_AND: case P_LOGIC_OR:
	case P_LOGIC_GEQ: case P_LOGIC_LEQ: case P_LOGIC_EQ: case P_LOGIC_UNEQ: case P_LOGIC_GREATER:
	case P_LOGIC_LESS: case P_RSHIFT: case P_LSHIFT: case P_BIN_AND: case P_BIN_OR: case P_BIN_XOR:
	case P_COLON: case P_QUESTIONMARK:
		return true;
	default:
		return false;
	}
}

// Reduces a 64-bit result to its low 32 bits. The sum, difference or product of two ints fits in a
// long long, so nothing overflows before the cut; 2147483647 + 1 becomes -2147483648.
static int PC_Wrap(long long v) {
	return (int)(unsigned int)(unsigned long long)v;
}

// Checks the syntax while building the two lists, then reduces them until one value is left.
// Either output pointer may be null. Returns 1 on success; after an error it returns 0 and sets
// both outputs to zero. The token list is only read, so the caller still has to free it.
int PC_EvaluateTokens(source_t *source, token_t *tokens, int *intvalue, float *floatvalue, int integer) {
	evalvalue_t valueHeap[MAX_VALUES];
	evaloperator_t operatorHeap[MAX_OPERATORS];
	int numvalues = 0, numoperators = 0;
	evalvalue_t *firstvalue = nullptr, *lastvalue = nullptr;
	evaloperator_t *firstoperator = nullptr, *lastoperator = nullptr;
	int parentheses = 0;
	// lastwasvalue enforces that operands and binary operators alternate, which leaves exactly one
	// more value than binary operators. negativevalue marks a minus that still waits for its
	// number.
	bool lastwasvalue = false, negativevalue = false, error = false;

	if (intvalue)
		*intvalue = 0;
	if (floatvalue)
		*floatvalue = 0;

	auto addValue = [&](int iv, float fv) -> bool {
		if (numvalues >= MAX_VALUES) {
			SourceError(source, "out of value space");
			return false;
		}
		evalvalue_t *v = &valueHeap[numvalues++];
		v->intValue = iv;
		v->floatValue = fv;
		v->parentheses = parentheses;
		v->next = nullptr;
		v->prev = lastvalue;
		if (lastvalue)
			lastvalue->next = v;
		else
			firstvalue = v;
		lastvalue = v;
		return true;
	};

	for (token_t *t = tokens; t && !error; t = t->next) {
		switch (t->type) {
		case TOKEN_NAME: {
			// A minus cannot stand before "defined"; it is accepted only directly in front of a
			// number.
			if (lastwasvalue || negativevalue) {
				SourceError(source, "syntax error in #if/#elif");
				error = true;
				break;
			}
			if (strcmp(t->text, "defined")) {
				SourceError(source, "undefined name %s in #if/#elif", t->text);
				error = true;
				break;
			}
			// Steps the loop's own token pointer over the optional "(", the name and the ")".
			// These parentheses therefore never reach the depth count, and t can become null when
			// the tokens run out.
			t = t->next;
			bool brace = false;
			if (t && !strcmp(t->text, "(")) {
				brace = true;
				t = t->next;
			}
			if (!t || t->type != TOKEN_NAME) {
				SourceError(source, "defined without name in #if/#elif");
				error = true;
				break;
			}
			const int defined = PC_FindHashedDefine(source->defineHash, t->text) ? 1 : 0;
			if (!addValue(defined, (float)defined)) {
				error = true;
				break;
			}
			if (brace) {
				t = t->next;
				if (!t || strcmp(t->text, ")")) {
					SourceError(source, "defined without ) in #if/#elif");
					error = true;
					break;
				}
			}
			lastwasvalue = true;
			break;
		}
		case TOKEN_NUMBER: {
			if (lastwasvalue) {
				SourceError(source, "syntax error in #if/#elif");
				error = true;
				break;
			}
			int iv = (int)t->intValue;
			float fv = t->floatValue;
			if (negativevalue) {
				// Integer and float are negated separately, as both travel along. Starting from 0u
				// lets 2147483648 after a minus become INT_MIN without a signed overflow.
				iv = (int)(0u - t->intValue);
				fv = -fv;
			}
			if (!addValue(iv, fv)) {
				error = true;
				break;
			}
			negativevalue = false;
			lastwasvalue = true;
			break;
		}
		case TOKEN_PUNCTUATION: {
			if (negativevalue) {
				SourceError(source, "misplaced minus sign in #if/#elif");
				error = true;
				break;
			}
			// Parentheses are not stored, they only change the depth given to later entries.
			// lastwasvalue stays as it was, so in (4)-1 the minus is still seen as following a
			// value and subtracts.
			if (t->subtype == P_PARENTHESESOPEN) {
				parentheses++;
				break;
			}
			if (t->subtype == P_PARENTHESESCLOSE) {
				if (--parentheses < 0) {
					SourceError(source, "too many ) in #if/#elsif");
					error = true;
				}
				break;
			}
			// Float mode refuses the operators that work on intValue alone. Their cases in the
			// reduction below rely on this and leave floatValue untouched.
			if (!integer) {
				switch (t->subtype) {
				case P_BIN_NOT: case P_MOD: case P_RSHIFT: case P_LSHIFT: case P_BIN_AND: case P_BIN_OR:
				case P_BIN_XOR:
					SourceError(source, "illigal operator %s on floating point operands", t->text);
					error = true;
					break;
				}
				// The break above leaves only the inner switch, so the error has to be tested
				// again to leave this case.
				if (error)
					break;
			}
			if (t->subtype == P_LOGIC_NOT || t->subtype == P_BIN_NOT) {
				if (lastwasvalue) {
					SourceError(source, "! or ~ after value in #if/#elif");
					error = true;
					break;
				}
			} else if (t->subtype == P_INC || t->subtype == P_DEC) {
				SourceError(source, "++ or -- used in #if/#elif");
				error = true;
				break;
			} else if (t->subtype == P_SUB && !lastwasvalue) {
				negativevalue = true;
				break;
			} else if (PC_IsBinaryOperator(t->subtype)) {
				if (!lastwasvalue) {
					SourceError(source, "operator %s after operator in #if/#elif", t->text);
					error = true;
					break;
				}
			} else {
				SourceError(source, "invalid operator %s in #if/#elif", t->text);
				error = true;
				break;
			}
			if (numoperators >= MAX_OPERATORS) {
				SourceError(source, "out of operator space");
				error = true;
				break;
			}
			evaloperator_t *o = &operatorHeap[numoperators++];
			o->op = t->subtype;
			o->priority = PC_OperatorPriority(t->subtype);
			o->parentheses = parentheses;
			o->next = nullptr;
			o->prev = lastoperator;
			if (lastoperator)
				lastoperator->next = o;
			else
				firstoperator = o;
			lastoperator = o;
			lastwasvalue = false;
			break;
		}
		default:
			SourceError(source, "unknown %s in #if/#elif", t->text);
			error = true;
			break;
		}
		// Must come before the loop header advances, because t->next would be read through null
		// when "defined" was the last token.
		if (error || !t)
			break;
	}
	if (!error) {
		// An empty token list ends here too, since no value was ever seen. So does a minus left
		// without its number.
		if (!lastwasvalue) {
			SourceError(source, "trailing operator in #if/#elif");
			error = true;
		} else if (parentheses) {
			SourceError(source, "too many ( in #if/#elif");
			error = true;
		}
	}

	// Room for one condition between a "?" and its ":". A second "?" applied while one is waiting
	// is an error.
	bool gotquestmarkvalue = false;
	int questmarkintvalue = 0;
	float questmarkfloatvalue = 0;
	while (!error && firstoperator) {
		evalvalue_t *v = firstvalue;
		evaloperator_t *o = firstoperator;
		// Walks right while the next operator binds tighter and stops at the first peak; equal
		// priority stops as well, so 8-3-2 gives 3. In 1+2*3 the walk passes "+", moving v from 1
		// to 2, and applies "*" first, leaving 1+6.
		while (o->next) {
			const evaloperator_t *n = o->next;
			if (!(n->parentheses > o->parentheses || (n->parentheses == o->parentheses && n->priority > o->priority)))
				break;
			// v must stay the left operand of o. Passing a binary operator uses up one value,
			// passing "!" or "~" none: in !(a&&b) v is still a when "&&" is reached.
			if (o->op != P_LOGIC_NOT && o->op != P_BIN_NOT)
				v = v ? v->next : nullptr;
			if (!v) {
				SourceError(source, "mising values in #if/#elif");
				error = true;
				break;
			}
			o = o->next;
		}
		if (error)
			break;
		evalvalue_t *v1 = v;
		evalvalue_t *v2 = v ? v->next : nullptr;
		const bool unary = o->op == P_LOGIC_NOT || o->op == P_BIN_NOT;
		if (!v1 || (!unary && !v2)) {
			SourceError(source, "mising values in #if/#elif");
			error = true;
			break;
		}
		switch (o->op) {
		case P_LOGIC_NOT:
			v1->intValue = !v1->intValue;
			v1->floatValue = v1->floatValue == 0 ? 1.0f : 0.0f;
			break;
		case P_BIN_NOT:
			v1->intValue = ~v1->intValue;
			break;
		case P_MUL:
			v1->intValue = PC_Wrap((long long)v1->intValue * v2->intValue);
			v1->floatValue *= v2->floatValue;
			break;
		case P_DIV:
		case P_MOD: {
			// The divisor of the evaluating mode is tested; the other mode's quotient is only
			// formed when it exists, so no division can trap.
			const bool intOk = v2->intValue != 0 && !(v1->intValue == INT_MIN && v2->intValue == -1);
			if (integer || o->op == P_MOD) {
				if (!v2->intValue) {
					SourceError(source, "divide by zero in #if/#elif");
					error = true;
					break;
				}
				if (!intOk) {
					SourceError(source, "integer overflow in #if/#elif");
					error = true;
					break;
				}
			} else if (v2->floatValue == 0) {
				SourceError(source, "divide by zero in #if/#elif");
				error = true;
				break;
			}
			if (o->op == P_MOD) {
				v1->intValue = v1->intValue % v2->intValue;
				break;
			}
			v1->intValue = intOk ? v1->intValue / v2->intValue : 0;
			v1->floatValue = v2->floatValue != 0 ? v1->floatValue / v2->floatValue : 0.0f;
			break;
		}
		case P_ADD:
			v1->intValue = PC_Wrap((long long)v1->intValue + v2->intValue);
			v1->floatValue += v2->floatValue;
			break;
		case P_SUB:
			v1->intValue = PC_Wrap((long long)v1->intValue - v2->intValue);
			v1->floatValue -= v2->floatValue;
			break;
		// Both sides are already reduced to values, so there is no short circuit: 0 && 1/0 fails
		// with the divide by zero, because "/" binds tighter and is applied first.
		case P_LOGIC_AND:
			v1->intValue = v1->intValue && v2->intValue;
			v1->floatValue = v1->floatValue != 0 && v2->floatValue != 0;
			break;
		case P_LOGIC_OR:
			v1->intValue = v1->intValue || v2->intValue;
			v1->floatValue = v1->floatValue != 0 || v2->floatValue != 0;
			break;
		case P_LOGIC_GEQ:
			v1->intValue = v1->intValue >= v2->intValue;
			v1->floatValue = v1->floatValue >= v2->floatValue;
			break;
		case P_LOGIC_LEQ:
			v1->intValue = v1->intValue <= v2->intValue;
			v1->floatValue = v1->floatValue <= v2->floatValue;
			break;
		case P_LOGIC_EQ:
			v1->intValue = v1->intValue == v2->intValue;
			v1->floatValue = v1->floatValue == v2->floatValue;
			break;
		case P_LOGIC_UNEQ:
			v1->intValue = v1->intValue != v2->intValue;
			v1->floatValue = v1->floatValue != v2->floatValue;
			break;
		case P_LOGIC_GREATER:
			v1->intValue = v1->intValue > v2->intValue;
			v1->floatValue = v1->floatValue > v2->floatValue;
			break;
		case P_LOGIC_LESS:
			v1->intValue = v1->intValue < v2->intValue;
			v1->floatValue = v1->floatValue < v2->floatValue;
			break;
		case P_RSHIFT:
			// The mask keeps the count within 0 to 31, as a shift by 32 or more is undefined: 1 <<
			// 33 acts as 1 << 1 and gives 2.
			v1->intValue = v1->intValue >> ((unsigned int)v2->intValue & 31);
			break;
		case P_LSHIFT:
			v1->intValue = (int)((unsigned int)v1->intValue << ((unsigned int)v2->intValue & 31));
			break;
		case P_BIN_AND:
			v1->intValue &= v2->intValue;
			break;
		case P_BIN_OR:
			v1->intValue |= v2->intValue;
			break;
		case P_BIN_XOR:
			v1->intValue ^= v2->intValue;
			break;
		// By now the condition has left the list, so v1 and v2 are the two branches. For 1 ? 2 : 3
		// the stored 1 keeps v1 at 2 and the 3 is unlinked; a stored 0 would copy 3 into v1.
		case P_COLON:
			if (!gotquestmarkvalue) {
				SourceError(source, ": without ? in #if/#elif");
				error = true;
				break;
			}
			if (integer) {
				if (!questmarkintvalue)
					v1->intValue = v2->intValue;
			} else if (questmarkfloatvalue == 0) {
				v1->floatValue = v2->floatValue;
			}
			gotquestmarkvalue = false;
			break;
		case P_QUESTIONMARK:
			if (gotquestmarkvalue) {
				SourceError(source, "? after ? in #if/#elif");
				error = true;
				break;
			}
			questmarkintvalue = v1->intValue;
			questmarkfloatvalue = v1->floatValue;
			gotquestmarkvalue = true;
			break;
		}
		if (error)
			break;
		// After "?" the condition goes, after the other binary operators the right operand.
		evalvalue_t *gone = nullptr;
		if (o->op == P_QUESTIONMARK)
			gone = v1;
		else if (!unary)
			gone = v2;
		// The node is only unlinked; firstvalue must follow when the head goes, as it starts the
		// next walk and finally holds the result.
		if (gone) {
			if (gone->prev)
				gone->prev->next = gone->next;
			else
				firstvalue = gone->next;
			if (gone->next)
				gone->next->prev = gone->prev;
			else
				lastvalue = gone->prev;
		}
		if (o->prev)
			o->prev->next = o->next;
		else
			firstoperator = o->next;
		if (o->next)
			o->next->prev = o->prev;
		else
			lastoperator = o->prev;
	}
	if (error || !firstvalue) {
		if (intvalue)
			*intvalue = 0;
		if (floatvalue)
			*floatvalue = 0;
		return 0;
	}
	if (intvalue)
		*intvalue = firstvalue->intValue;
	if (floatvalue)
		*floatvalue = firstvalue->floatValue;
	return 1;
}

// Takes a copy of the token at the end of the list.
static void PC_AppendTokenCopy(token_t **first, token_t **last, token_t *token) {
	// The copy is needed because callers read each token into the same local variable. Both list
	// pointers must start out null.
	token_t *t = PC_CopyToken(token);
	if (*last)
		(*last)->next = t;
	else
		*first = t;
	*last = t;
}

// Expands a name of an expression into the pending tokens; "defined" and the name after it
// stay. 0 after an error (the list is then freed by the caller).
static int PC_CollectName(source_t *source, token_t *token, bool *defined, token_t **first, token_t **last) {
	// The name after "defined" is kept unexpanded even if a define of that name exists, because
	// the evaluator looks up the name itself.
	if (*defined) {
		*defined = false;
		PC_AppendTokenCopy(first, last, token);
		return 1;
	}
	if (!strcmp(token->text, "defined")) {
		*defined = true;
		PC_AppendTokenCopy(first, last, token);
		return 1;
	}
	define_t *define = PC_FindHashedDefine(source->defineHash, token->text);
	if (!define) {
		SourceError(source, "can't evaluate %s, not defined", token->text);
		return 0;
	}
	// The name itself is not appended. Its expansion arrives through the caller's next reads and
	// passes the same checks, so defines inside it are expanded in turn.
	return PC_ExpandDefineIntoSource(source, token, define);
}

// Takes the tokens up to the end of the line. The first read stands before the loop so that an
// empty line gets its own message. Every exit after collecting has begun frees the copied list.
int PC_Evaluate(source_t *source, int *intvalue, float *floatvalue, int integer) {
	if (intvalue)
		*intvalue = 0;
	if (floatvalue)
		*floatvalue = 0;
	token_t token;
	if (!PC_ReadLine(source, &token)) {
		SourceError(source, "no value after #if/#elif");
		return 0;
	}
	token_t *first = nullptr, *last = nullptr;
	bool defined = false;
	do {
		if (token.type == TOKEN_NAME) {
			if (!PC_CollectName(source, &token, &defined, &first, &last)) {
				PC_FreeTokenList(first);
				return 0;
			}
		} else if (token.type == TOKEN_NUMBER || token.type == TOKEN_PUNCTUATION) {
			// "defined (" keeps waiting for the name.
			if (!(defined && !strcmp(token.text, "(")))
				defined = false;
			PC_AppendTokenCopy(&first, &last, &token);
		} else {
			SourceError(source, "can't evaluate %s", token.text);
			PC_FreeTokenList(first);
			return 0;
		}
	} while (PC_ReadLine(source, &token));
	const int result = PC_EvaluateTokens(source, first, intvalue, floatvalue, integer);
	PC_FreeTokenList(first);
	return result;
}

// Works like PC_Evaluate, but the expression ends at the parenthesis matching the leading one
// instead of at the end of the line.
int PC_DollarEvaluate(source_t *source, int *intvalue, float *floatvalue, int integer) {
	if (intvalue)
		*intvalue = 0;
	if (floatvalue)
		*floatvalue = 0;
	token_t token;
	if (!PC_ReadSourceToken(source, &token) || strcmp(token.text, "(")) {
		SourceError(source, "no leading ( after $evalint/$evalfloat");
		return 0;
	}
	if (!PC_ReadSourceToken(source, &token)) {
		SourceError(source, "nothing to evaluate");
		return 0;
	}
	token_t *first = nullptr, *last = nullptr;
	bool defined = false;
	// Counts the "(" already read. For ((1+2)*3) the depth goes 1, 2, 1, 0, and the last ")"
	// breaks out before it is appended, so the evaluator gets the balanced (1+2)*3. With nothing
	// between the parentheses the list stays empty and the evaluator reports the error.
	int depth = 1;
	do {
		if (token.type == TOKEN_NAME) {
			if (!PC_CollectName(source, &token, &defined, &first, &last)) {
				PC_FreeTokenList(first);
				return 0;
			}
		} else if (token.type == TOKEN_NUMBER || token.type == TOKEN_PUNCTUATION) {
			if (!(defined && !strcmp(token.text, "(")))
				defined = false;
			if (!strcmp(token.text, "("))
				depth++;
			else if (!strcmp(token.text, ")") && --depth <= 0)
				break;
			PC_AppendTokenCopy(&first, &last, &token);
		} else {
			SourceError(source, "can't evaluate %s", token.text);
			PC_FreeTokenList(first);
			return 0;
		}
	} while (PC_ReadSourceToken(source, &token));
	const int result = PC_EvaluateTokens(source, first, intvalue, floatvalue, integer);
	PC_FreeTokenList(first);
	return result;
}
