/*
 * Matches command-line words against an option table and collects the accepted occurrences, in one
 * walk (workhorse) that serves two passes. Stats::add runs it with CountAction to size the arrays,
 * Parser::parse with StoreAction to fill them, so arrays sized by the count need the same table,
 * mode and words in both. For an option the walk picks a row and a candidate argument, lets the
 * row's check take, drop or refuse it, and hands the occurrence to the action; a refusal by either
 * ends the walk. Words that are no options go to the action's finished() when the walk completes.
 */
#include "core/util/optionparser/optionparser.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace option {

// ---------------------------------------------------------------------------
// Occurrences

Option::Option(const Descriptor *desc_, const char *name_, const char *arg_)
    : desc(desc_), name(name_), arg(arg_), namelen(0) {
  detach();
  if (name != nullptr) {
    if (name[0] == '-' && name[1] == '-') {
      while (name[namelen] != '\0' && name[namelen] != '=') ++namelen;
    } else {
      namelen = 1;
    }
  }
}

// The links hold addresses, among them the object's own, so copying them would tie this object
// into the other's list. It becomes a list of one instead.
Option &Option::operator=(const Option &o) {
  desc = o.desc;
  name = o.name;
  arg = o.arg;
  namelen = o.namelen;
  detach();
  return *this;
}

int Option::count() const {
  if (desc == nullptr) return 0;
  int n = 1;
  for (const Option *p = const_cast<Option *>(this)->first(); !p->isLast(); p = p->next_) ++n;
  return n;
}

Option *Option::first() {
  Option *p = this;
  while (!p->isFirst()) p = p->prev_;
  return p;
}

// The first occurrence's prev_ closes the circle, so it is the marked address of the last one and
// must be unmarked before use.
Option *Option::last() { return unmark(first()->prev_); }

// Expects o to stand alone, since its links are overwritten. The marks move with the ends: the old
// last gets a plain next_, o the marked one back to the first, and the first a marked prev_ to o.
void Option::append(Option *o) {
  Option *f = first();
  Option *l = last();
  l->next_ = o;
  o->prev_ = l;
  o->next_ = mark(f);
  f->prev_ = mark(o);
}

ArgStatus Arg::Required(const Option &option, bool msg) {
  // Only a null argument is missing: "--name=" arrives here as an empty string and passes.
  if (option.arg != nullptr) return ARG_OK;
  if (msg) printError("Option '", option, "' requires an argument\n");
  return ARG_ILLEGAL;
}

void Arg::printError(const char *prefix, const Option &option, const char *suffix) {
  fputs(prefix, stderr);
  if (option.name != nullptr) fwrite(option.name, 1, static_cast<size_t>(option.namelen), stderr);
  fputs(suffix, stderr);
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// What a walk does with every accepted occurrence.
class Action {
 public:
  virtual ~Action() {}
  virtual bool perform(Option &) { return true; }
  virtual bool finished(int /*numargs*/, const char ** /*args*/) { return true; }
};

class CountAction : public Action {
 public:
  explicit CountAction(unsigned *buffer_max) : m_bufferMax(buffer_max) {}
  bool perform(Option &) override {
    if (*m_bufferMax == static_cast<unsigned>(INT_MAX)) return false;
    ++*m_bufferMax;
    return true;
  }

 private:
  unsigned *m_bufferMax;
};

}  // namespace

// Parser's friend declaration names option::ParserAccess, so this must stay outside the unnamed
// namespaces; StoreAction, which is inside one, reaches the private fields through it.
struct ParserAccess {
  static void setNonOptions(Parser &p, int count, const char **args) {
    p.nonop_count = count;
    p.nonop_args = args;
  }
  static int &opCount(Parser &p) { return p.op_count; }
};

namespace {

class StoreAction : public Action {
 public:
  StoreAction(Parser &parser, Option options[], Option buffer[], int bufmax)
      : m_parser(parser), m_options(options), m_buffer(buffer), m_bufmax(bufmax) {
    if (m_bufmax < 0) m_bufmax = INT_MAX;
  }
  // The first occurrence is stored twice: in the buffer, and as a copy in its options slot, which
  // heads the list. Later ones are linked in from the buffer itself, so neither array may move
  // while the lists are in use. The slots must start out empty, as a null desc marks the first
  // occurrence. A full buffer fails the parse.
  bool perform(Option &option) override {
    int &count = ParserAccess::opCount(m_parser);
    if (count >= m_bufmax || count == INT_MAX) return false;
    m_buffer[count] = option;
    Option &slot = m_options[option.desc->index];
    if (slot.desc == nullptr)
      slot = m_buffer[count];
    else
      slot.append(&m_buffer[count]);
    ++count;
    return true;
  }
  bool finished(int numargs, const char **args) override {
    ParserAccess::setNonOptions(m_parser, numargs, args);
    return true;
  }

 private:
  Parser &m_parser;
  Option *m_options;
  Option *m_buffer;
  int m_bufmax;
};

// A lone "-" and an empty string count as non-options.
bool isNonOption(const char *a) { return a[0] != '-' || a[1] == '\0'; }

// Moves the n entries at args[pos] in front of the k entries before them,
// keeping the order of both groups.
void rotateBack(const char **args, int pos, int k, int n) {
  // With {a, b, -o, val}, pos 2, k 2 and n 2, the first round gives {-o, a, b, val} and the second
  // {-o, val, a, b}. With k 0 nothing moves.
  for (int j = 0; j < n; ++j) {
    const char *t = args[pos + j];
    for (int m = pos + j; m > pos + j - k; --m) args[m] = args[m - 1];
    args[pos + j - k] = t;
  }
}

const Descriptor *catchAll(const Descriptor usage[]) {
  for (int i = 0; usage[i].shortopt != nullptr; ++i)
    if (usage[i].shortopt[0] == '\0' && usage[i].longopt != nullptr && usage[i].longopt[0] == '\0')
      return &usage[i];
  return nullptr;
}

// Runs the check of desc on the occurrence; 0 on ARG_ILLEGAL, else 1 when the
// candidate argument was taken, 2 when it was dropped.
int checkAndPerform(const Descriptor *desc, const char *name, bool is_short, const char *candidate,
                    bool print_errors, Action &action, bool *failed) {
  Option occ(desc, name, candidate);
  if (is_short) occ.namelen = 1;  // a "-" inside a cluster is a short option too
  ArgStatus st = desc->check_arg != nullptr ? desc->check_arg(occ, print_errors) : ARG_NONE;
  if (st == ARG_ILLEGAL) {
    *failed = true;
    return 0;
  }
  bool taken = st == ARG_OK;
  if (!taken) occ.arg = nullptr;
  if (!action.perform(occ)) {
    *failed = true;
    return 0;
  }
  return taken ? 1 : 2;
}

// The walk shared by the counting and the storing pass. In GNU mode the
// non-options gather in a block just before the current position; each option
// (with the argument it consumed) is moved in front of that block.
bool workhorse(bool gnu, const Descriptor usage[], int numargs, const char **args, Action &action,
               bool print_errors) {
  if (args == nullptr || usage == nullptr) return true;
  if (numargs < 0) {
    numargs = 0;
    while (args[numargs] != nullptr) ++numargs;
  }
  const Descriptor *fallback = catchAll(usage);
  int pos = 0;
  int block = 0;  // non-options gathered so far (GNU mode)
  // On each round the block entries just before pos are the non-options seen so far, and what lies
  // before them has been handled. A null entry ends the walk even when numargs is larger.
  while (pos < numargs && args[pos] != nullptr) {
    const char *a = args[pos];
    if (isNonOption(a)) {
      if (!gnu) {
        // The first non-option ends option processing.
        int rest = 0;
        while (pos + rest < numargs && args[pos + rest] != nullptr) ++rest;
        return action.finished(rest, args + pos);
      }
      ++block;
      ++pos;
      continue;
    }
    if (a[1] == '-' && a[2] == '\0') {
      // "--": drop it, everything after it is a non-option.
      rotateBack(args, pos, block, 1);
      ++pos;
      int rest = 0;
      while (pos + rest < numargs && args[pos + rest] != nullptr) ++rest;
      return action.finished(block + rest, args + pos - block);
    }
    const char *next = (pos + 1 < numargs) ? args[pos + 1] : nullptr;
    int used = 1;
    bool failed = false;
    if (a[1] == '-') {
      // Long option: exact name, optionally "=value".
      const char *nm = a + 2;
      size_t len = 0;
      while (nm[len] != '\0' && nm[len] != '=') ++len;
      const Descriptor *d = nullptr;
      for (int i = 0; usage[i].shortopt != nullptr; ++i) {
        const char *lo = usage[i].longopt;
        // Rows with an empty longopt are skipped, or "--=x", whose name has length 0, would match
        // a row that has only short letters.
        if (lo != nullptr && lo[0] != '\0' && strlen(lo) == len && strncmp(lo, nm, len) == 0) {
          d = &usage[i];
          break;
        }
      }
      if (d == nullptr) d = fallback;
      if (d != nullptr) {
        const char *candidate = nm[len] == '=' ? nm + len + 1 : next;
        int r = checkAndPerform(d, a, false, candidate, print_errors, action, &failed);
        if (failed) return false;
        // The following word is used up only if the argument was taken from it, not from after the
        // "=".
        if (r == 1 && nm[len] != '=' && next != nullptr) used = 2;
      }
    } else {
      // A cluster of short options.
      for (const char *c = a + 1; *c != '\0'; ++c) {
        const Descriptor *d = nullptr;
        for (int i = 0; usage[i].shortopt != nullptr; ++i) {
          if (strchr(usage[i].shortopt, *c) != nullptr) {
            d = &usage[i];
            break;
          }
        }
        if (d == nullptr) d = fallback;
        if (d == nullptr) continue;
        // The rest of the cluster is offered first. In "-vofile", if v takes no argument, its
        // candidate "ofile" is dropped and the walk goes on to o, which can take "file" and so end
        // the cluster.
        const char *candidate = c[1] != '\0' ? c + 1 : next;
        int r = checkAndPerform(d, c, true, candidate, print_errors, action, &failed);
        if (failed) return false;
        if (r == 1) {
          if (c[1] == '\0' && next != nullptr) used = 2;
          break;
        }
      }
    }
    if (gnu && block > 0) rotateBack(args, pos, block, used);
    pos += used;
  }
  return action.finished(block, args + pos - block);
}

}  // namespace

void Stats::add(bool gnu, const Descriptor usage[], int argc, const char **argv) {
  for (int i = 0; usage[i].shortopt != nullptr; ++i)
    if (usage[i].index + 2 > options_max) options_max = usage[i].index + 2;
  CountAction count(&buffer_max);
  // In GNU mode this pass already reorders argv; the storing pass then finds the options in front
  // and gets the same result. A failed check just ends the count, as parse stops at the same
  // option when the check answers alike.
  workhorse(gnu, usage, argc, argv, count, false);
}

void Parser::parse(bool gnu, const Descriptor usage[], int argc, const char **argv, Option options[],
                   Option buffer[], int bufmax) {
  StoreAction store(*this, options, buffer, bufmax);
  // After a failure the occurrences stored so far remain, but the non-options are not set, because
  // finished() was not reached.
  err = !workhorse(gnu, usage, argc, argv, store, true);
}

}  // namespace option
