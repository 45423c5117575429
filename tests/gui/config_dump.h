// A text dump of the parameter tree: one line per node with its path,
// type, value, range or choices, enabled state, texts and hints.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "gui/paramtree.h"
#include "gui/siminterface.h"

namespace kvtest {

// Null and empty text both come out as a bare pair of quotes. A newline, a double quote and a
// backslash are escaped, so a help text of several lines still takes one line of the dump.
inline std::string quoted(const char *text) {
  std::string out = "\"";
  for (const char *p = text ? text : ""; *p; p++) {
    if (*p == '\n')
      out += "\\n";
    else if (*p == '"' || *p == '\\')
      out += std::string("\\") + *p;
    else
      out += *p;
  }
  return out + "\"";
}

inline std::string path_of(kv_param_c *p) {
  char buf[512];
  p->get_param_path(buf, sizeof(buf));
  return buf;
}

// One line per node: path, type, value, range or choices, enabled state and
// the texts and hints the menus and the options file rely on.
inline void dump_node(kv_param_c *p, std::ostringstream &out) {
  std::string path = path_of(p);
  std::ostringstream line;
  switch (p->get_type()) {
    case KVT_LIST: {
      kv_list_c *l = static_cast<kv_list_c *>(p);
      line << "list " << path << " title=" << quoted(l->get_title()->getptr())
           << " capacity=" << l->get_maxsize() << " size=" << l->get_size();
      break;
    }
    case KVT_PARAM_BOOL: {
      kv_param_bool_c *b = static_cast<kv_param_bool_c *>(p);
      line << "bool " << path << " = " << (b->get64() ? "yes" : "no");
      break;
    }
    case KVT_PARAM_ENUM: {
      kv_param_enum_c *e = static_cast<kv_param_enum_c *>(p);
      line << "enum " << path << " = " << quoted(e->get_selected()) << " (" << e->get64()
           << ") choices from " << e->get_min() << ":";
      for (int i = 0; i < e->get_n_choices(); i++) line << " " << quoted(e->get_choice(i));
      break;
    }
    case KVT_PARAM_NUM: {
      kv_param_num_c *n = static_cast<kv_param_num_c *>(p);
      line << "num " << path << " = ";
      if (n->get_base() == 16) {
        // The longest result is 0x, sixteen digits and the ending zero, 19 bytes in all. The
        // unsigned cast prints a negative value as its 64 bits, so -1 shows as 0xffffffffffffffff.
        char hex[24];
        snprintf(hex, sizeof(hex), "0x%" PRIx64, (uint64_t)n->get64());
        line << hex << " (hex)";
      } else {
        line << n->get64();
      }
      line << " range " << n->get_min() << ".." << n->get_max();
      break;
    }
    case KVT_PARAM_STRING: {
      kv_param_string_c *s = static_cast<kv_param_string_c *>(p);
      bool file = (s->get_options() & kv_param_string_c::IS_FILENAME) != 0;
      line << (file ? "file " : "string ") << path << " = ";
      if (s->is_raw()) {
        // Four bytes hold exactly a colon, two digits and the ending zero. The uint8_t cast keeps
        // a byte such as 0xb0 from being sign-extended to ffffffb0 where char is signed. The loop
        // covers the full size because a zero byte is data here, not an end.
        char hex[4];
        for (int i = 0; i < s->get_maxsize(); i++) {
          snprintf(hex, sizeof(hex), "%s%02x", i ? ":" : "", (uint8_t)s->getptr()[i]);
          line << hex;
        }
        line << " raw separator=" << quoted(std::string(1, s->get_separator()).c_str());
      } else {
        // The share directory is a build setting.
        std::string text = s->getptr();
        // Replacing the prefix keeps dumps from builds with different share directories
        // comparable. A text shorter than the directory just fails to match.
        if (text.compare(0, strlen(KV_SHARE_DIR), KV_SHARE_DIR) == 0)
          text = "$SHARE" + text.substr(strlen(KV_SHARE_DIR));
        line << quoted(text.c_str());
      }
      line << " size=" << s->get_maxsize();
      if (file && static_cast<kv_param_filename_c *>(s)->get_extension())
        line << " ext=" << static_cast<kv_param_filename_c *>(s)->get_extension();
      break;
    }
    default:
      line << "node " << path << " type=" << (int)p->get_type();
  }
  if (!p->get_enabled()) line << " disabled";
  if (p->get_runtime_param()) line << " runtime";
  // Strings take the second branch because their IS_FILENAME and RAW_BYTES bits already show as
  // "file" and "raw" on the line. Options appear for a string when some other bit is set, and then
  // in decimal, with those two bits still included.
  if (p->get_options() && p->get_type() != KVT_PARAM_STRING) {
    char opts[16];
    snprintf(opts, sizeof(opts), "0x%x", p->get_options());
    line << " options=" << opts;
  } else if (p->get_type() == KVT_PARAM_STRING &&
             (p->get_options() & ~(uint32_t)(kv_param_string_c::IS_FILENAME |
                                             kv_param_string_c::RAW_BYTES))) {
    line << " options=" << p->get_options();
  }
  if (p->get_group()) line << " group=" << quoted(p->get_group());
  out << line.str() << "\n";
  // A list already printed its title on the first line. For the rest, a help text equal to the
  // label is left out, as it would add nothing.
  if (p->get_type() != KVT_LIST) {
    if (p->get_label() && p->get_label()[0]) out << "    label " << quoted(p->get_label()) << "\n";
    if (p->get_description() && p->get_description()[0] &&
        (!p->get_label() || strcmp(p->get_label(), p->get_description()) != 0))
      out << "    help " << quoted(p->get_description()) << "\n";
  }
  if (p->get_ask_format()) out << "    ask " << quoted(p->get_ask_format()) << "\n";
  if (p->get_format()) out << "    format " << quoted(p->get_format()) << "\n";
  if (p->get_long_format()) out << "    long format " << quoted(p->get_long_format()) << "\n";
  if (p->get_dependent_list()) {
    kv_list_c *d = p->get_dependent_list();
    out << "    controls";
    for (int i = 0; i < d->get_size(); i++) out << " " << path_of(d->get(i));
    out << "\n";
  }
  if (p->get_type() == KVT_LIST) {
    kv_list_c *l = static_cast<kv_list_c *>(p);
    // A list can hold parameters that belong to another parent. Those get a reference by path, and
    // the recursion follows real children only, so a shared node is described under its parent and
    // not again here.
    for (int i = 0; i < l->get_size(); i++) {
      kv_param_c *child = l->get(i);
      if (child->get_parent() == l)
        dump_node(child, out);
      else
        out << "  holds " << path_of(child) << "\n";
    }
  }
}

inline std::string dump_tree() {
  std::ostringstream out;
  // The root gets no line of its own; its children are dumped in list order, which makes two dumps
  // comparable as plain strings.
  for (int i = 0; i < root_param->get_size(); i++) dump_node(root_param->get(i), out);
  return out.str();
}

}  // namespace kvtest
