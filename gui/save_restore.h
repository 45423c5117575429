// The saved-state folder: "config" (an options file), "logopts" (the log
// actions), one text file per child of the save/restore list and one
// compressed file per data block. The simulator interface's saved-state
// operations are thin wrappers around these.
#ifndef KV_GUI_SAVE_RESTORE_H
#define KV_GUI_SAVE_RESTORE_H

#include <cstdio>

class kv_param_c;
class kv_list_c;

// Longest line the readers take, without its newline.
#define KV_SR_LINE_MAX 510

// Writes the whole folder, creating it when missing. False when any file of
// it could not be written completely.
bool kv_sr_save_state(const char *folder);

// Listeners called with the folder, in the order they were added, before a
// save writes its files, so that devices can keep files of their own there
// (the journals of volatile and virtual FAT disks). An owner adds a hook
// once (adding it again changes nothing) and removes all of its hooks
// before it goes away.
typedef void (*kv_sr_folder_hook_t)(void *owner, const char *folder);
void kv_sr_add_folder_listener(void *owner, kv_sr_folder_hook_t hook);
void kv_sr_remove_folder_listeners(void *owner);

// Each reads its file of the folder; false when the file is missing or its
// data could not be restored in full.
bool kv_sr_restore_config(const char *folder);
bool kv_sr_restore_logopts(const char *folder);
bool kv_sr_restore_hardware(kv_list_c *kavro, const char *folder);
bool kv_sr_restore_param(kv_list_c *list, const char *folder, const char *name);

// Why the last restore of hardware state was refused ("" when it was not):
// the value that could not be used, or what was wrong with its file; or
// why the last save or restore of the configuration found the folder in use.
const char *kv_sr_refusal();

// Deepest nesting of lists a subtree file may have.
#define KV_SR_MAX_DEPTH 32

// Writes one node and its subtree at the indentation level; data blocks go
// into their own files in the folder. False when something was not written.
bool kv_sr_write_node(FILE *fp, kv_param_c *node, const char *folder, int level);

// A file name taken from the tree or from a restore file stays inside the
// folder: not empty, no "/", no "..".
bool kv_sr_name_is_safe(const char *name);

#endif
