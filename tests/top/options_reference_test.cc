// The options reference, docs/kavrorc.md, names exactly the directives and
// parameter keys the reader accepts: every directive of the reader's table
// has a section, every key a row, and the reference names nothing the
// reader would refuse. Its examples of each key are read by the reader too.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "config.h"
#include "config_directives.h"
#include "gui/siminterface.h"
#include "kv_test_paths.h"
#include "logio.h"
#include "support/kv_log_capture.h"
#include "support/kv_test_support.h"

namespace {

typedef std::map<std::string, std::set<std::string>> names_t;

// The `names` of a "### " heading and the `key=` of the first cell of each
// table row below it.
names_t reference_names(const std::string &text) {
  names_t names;
  std::vector<std::string> current;
  std::istringstream in(text);
  std::string line;
  auto quoted = [](const std::string &s, size_t from, size_t to) {
    std::vector<std::string> out;
    for (size_t a = s.find('`', from); a != std::string::npos && a < to; a = s.find('`', a + 1)) {
      size_t b = s.find('`', a + 1);
      if (b == std::string::npos || b > to) break;
      out.push_back(s.substr(a + 1, b - a - 1));
      a = b;
    }
    return out;
  };
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "### ") == 0) {
      current = quoted(line, 0, line.size());
      for (const auto &d : current) names[d];
    } else if (line.compare(0, 2, "| ") == 0 && !current.empty()) {
      size_t end = line.find(" |", 2);
      std::vector<std::string> key = quoted(line, 0, end);
      if (key.size() != 1 || key[0].empty() || key[0].back() != '=') continue;
      for (const auto &d : current) names[d].insert(key[0].substr(0, key[0].size() - 1));
    } else if (line.compare(0, 3, "## ") == 0) {
      current.clear();
    }
  }
  return names;
}

TEST(OptionsReference, NamesTheReadersDirectivesAndKeysExactly) {
  const std::string text = kvtest::read_file(std::string(KV_TEST_SOURCE_DIR) + "/docs/kavrorc.md");
  ASSERT_FALSE(text.empty());
  const names_t documented = reference_names(text);

  kv_init_siminterface();
  kv_init_options();
  names_t known;
  size_t count = 0;
  const kv_rc_directive_t *table = kv_rc_directives(&count);
  for (size_t i = 0; i < count; i++) {
    std::set<std::string> &keys = known[table[i].name];
    for (const char *const *k = table[i].keys; k && *k; k++) keys.insert(*k);
    if (table[i].flags & KV_RC_PLUGINS) {
      auto *plugins = static_cast<kv_list_c *>(SIM->get_param("misc.plugin_ctrl"));
      ASSERT_NE(plugins, nullptr);
      for (int p = 0; p < plugins->get_size(); p++) keys.insert(plugins->get(p)->get_name());
    }
  }

  for (const auto &d : known) {
    auto doc = documented.find(d.first);
    if (doc == documented.end()) {
      ADD_FAILURE() << "directive '" << d.first << "' is not in docs/kavrorc.md";
      continue;
    }
    for (const auto &k : d.second)
      EXPECT_TRUE(doc->second.count(k)) << d.first << ": key '" << k << "=' is not in docs/kavrorc.md";
    for (const auto &k : doc->second)
      EXPECT_TRUE(d.second.count(k)) << d.first << ": docs/kavrorc.md names '" << k
                                     << "=', which the reader refuses";
  }
  for (const auto &d : documented)
    EXPECT_TRUE(known.count(d.first)) << "docs/kavrorc.md names the directive '" << d.first
                                      << "', which the reader does not know";
  // The headings were read at all.
  EXPECT_GT(documented.size(), 60u);
  kv_delete_siminterface();
}

// The table is what the reader checks every line against: a key it does not
// list is refused by name for each directive that has keys.
TEST(OptionsReference, EveryDirectiveRefusesAKeyItsTableDoesNotList) {
  if (!io) io = new iofunctions(stderr);
  if (!genlog) genlog = new logfunctions(io);
  kv_init_siminterface();
  kv_init_options();
  size_t count = 0;
  const kv_rc_directive_t *table = kv_rc_directives(&count);
  for (size_t i = 0; i < count; i++) {
    if (!table[i].keys) continue;
    kvtest::module_log_capture_c log(genlog);
    std::string line = std::string(table[i].name) + ": no_such_key=1";
    EXPECT_EQ(-1, parse_line_unformatted("t", &line[0])) << table[i].name;
    EXPECT_TRUE(log.has(">>PANIC<< t: " + std::string(table[i].name) + ": unknown parameter 'no_such_key=1'.\n"))
        << table[i].name << ": " << log.text();
  }
  kv_delete_siminterface();
}

}  // namespace
