// Scan code tables of the PS/2 keyboard.
#include "iodev/platform/scancodes.h"

// Break codes: in set 1 every byte after an E0 prefix has bit 7 set; in sets
// 2 and 3 the last byte is preceded by F0. PRINT breaks in its own way,
// PAUSE has no break in sets 1 and 2, and the power keys have no set-3 codes.
const kv_scancode_t scancodes[KV_KEY_NBKEYS][3] = {
    {{"\x1D", "\x9D"}, {"\x14", "\xF0\x14"}, {"\x11", "\xF0\x11"}},  // KV_KEY_CTRL_L
    {{"\x2A", "\xAA"}, {"\x12", "\xF0\x12"}, {"\x12", "\xF0\x12"}},  // KV_KEY_SHIFT_L
    {{"\x3B", "\xBB"}, {"\x05", "\xF0\x05"}, {"\x07", "\xF0\x07"}},  // KV_KEY_F1
    {{"\x3C", "\xBC"}, {"\x06", "\xF0\x06"}, {"\x0F", "\xF0\x0F"}},  // KV_KEY_F2
    {{"\x3D", "\xBD"}, {"\x04", "\xF0\x04"}, {"\x17", "\xF0\x17"}},  // KV_KEY_F3
    {{"\x3E", "\xBE"}, {"\x0C", "\xF0\x0C"}, {"\x1F", "\xF0\x1F"}},  // KV_KEY_F4
    {{"\x3F", "\xBF"}, {"\x03", "\xF0\x03"}, {"\x27", "\xF0\x27"}},  // KV_KEY_F5
    {{"\x40", "\xC0"}, {"\x0B", "\xF0\x0B"}, {"\x2F", "\xF0\x2F"}},  // KV_KEY_F6
    {{"\x41", "\xC1"}, {"\x83", "\xF0\x83"}, {"\x37", "\xF0\x37"}},  // KV_KEY_F7
    {{"\x42", "\xC2"}, {"\x0A", "\xF0\x0A"}, {"\x3F", "\xF0\x3F"}},  // KV_KEY_F8
    {{"\x43", "\xC3"}, {"\x01", "\xF0\x01"}, {"\x47", "\xF0\x47"}},  // KV_KEY_F9
    {{"\x44", "\xC4"}, {"\x09", "\xF0\x09"}, {"\x4F", "\xF0\x4F"}},  // KV_KEY_F10
    {{"\x57", "\xD7"}, {"\x78", "\xF0\x78"}, {"\x56", "\xF0\x56"}},  // KV_KEY_F11
    {{"\x58", "\xD8"}, {"\x07", "\xF0\x07"}, {"\x5E", "\xF0\x5E"}},  // KV_KEY_F12
    // KV_KEY_CTRL_R
    {{"\xE0\x1D", "\xE0\x9D"},
     {"\xE0\x14", "\xE0\xF0\x14"},
     {"\x58", "\xF0\x58"}},
    {{"\x36", "\xB6"}, {"\x59", "\xF0\x59"}, {"\x59", "\xF0\x59"}},  // KV_KEY_SHIFT_R
    {{"\x3A", "\xBA"}, {"\x58", "\xF0\x58"}, {"\x14", "\xF0\x14"}},  // KV_KEY_CAPS_LOCK
    {{"\x45", "\xC5"}, {"\x77", "\xF0\x77"}, {"\x76", "\xF0\x76"}},  // KV_KEY_NUM_LOCK
    {{"\x38", "\xB8"}, {"\x11", "\xF0\x11"}, {"\x19", "\xF0\x19"}},  // KV_KEY_ALT_L
    {{"\xE0\x38", "\xE0\xB8"}, {"\xE0\x11", "\xE0\xF0\x11"}, {"\x39", "\xF0\x39"}},  // KV_KEY_ALT_R
    {{"\x1E", "\x9E"}, {"\x1C", "\xF0\x1C"}, {"\x1C", "\xF0\x1C"}},  // KV_KEY_A
    {{"\x30", "\xB0"}, {"\x32", "\xF0\x32"}, {"\x32", "\xF0\x32"}},  // KV_KEY_B
    {{"\x2E", "\xAE"}, {"\x21", "\xF0\x21"}, {"\x21", "\xF0\x21"}},  // KV_KEY_C
    {{"\x20", "\xA0"}, {"\x23", "\xF0\x23"}, {"\x23", "\xF0\x23"}},  // KV_KEY_D
    {{"\x12", "\x92"}, {"\x24", "\xF0\x24"}, {"\x24", "\xF0\x24"}},  // KV_KEY_E
    {{"\x21", "\xA1"}, {"\x2B", "\xF0\x2B"}, {"\x2B", "\xF0\x2B"}},  // KV_KEY_F
    {{"\x22", "\xA2"}, {"\x34", "\xF0\x34"}, {"\x34", "\xF0\x34"}},  // KV_KEY_G
    {{"\x23", "\xA3"}, {"\x33", "\xF0\x33"}, {"\x33", "\xF0\x33"}},  // KV_KEY_H
    {{"\x17", "\x97"}, {"\x43", "\xF0\x43"}, {"\x43", "\xF0\x43"}},  // KV_KEY_I
    {{"\x24", "\xA4"}, {"\x3B", "\xF0\x3B"}, {"\x3B", "\xF0\x3B"}},  // KV_KEY_J
    {{"\x25", "\xA5"}, {"\x42", "\xF0\x42"}, {"\x42", "\xF0\x42"}},  // KV_KEY_K
    {{"\x26", "\xA6"}, {"\x4B", "\xF0\x4B"}, {"\x4B", "\xF0\x4B"}},  // KV_KEY_L
    {{"\x32", "\xB2"}, {"\x3A", "\xF0\x3A"}, {"\x3A", "\xF0\x3A"}},  // KV_KEY_M
    {{"\x31", "\xB1"}, {"\x31", "\xF0\x31"}, {"\x31", "\xF0\x31"}},  // KV_KEY_N
    {{"\x18", "\x98"}, {"\x44", "\xF0\x44"}, {"\x44", "\xF0\x44"}},  // KV_KEY_O
    {{"\x19", "\x99"}, {"\x4D", "\xF0\x4D"}, {"\x4D", "\xF0\x4D"}},  // KV_KEY_P
    {{"\x10", "\x90"}, {"\x15", "\xF0\x15"}, {"\x15", "\xF0\x15"}},  // KV_KEY_Q
    {{"\x13", "\x93"}, {"\x2D", "\xF0\x2D"}, {"\x2D", "\xF0\x2D"}},  // KV_KEY_R
    {{"\x1F", "\x9F"}, {"\x1B", "\xF0\x1B"}, {"\x1B", "\xF0\x1B"}},  // KV_KEY_S
    {{"\x14", "\x94"}, {"\x2C", "\xF0\x2C"}, {"\x2C", "\xF0\x2C"}},  // KV_KEY_T
    {{"\x16", "\x96"}, {"\x3C", "\xF0\x3C"}, {"\x3C", "\xF0\x3C"}},  // KV_KEY_U
    {{"\x2F", "\xAF"}, {"\x2A", "\xF0\x2A"}, {"\x2A", "\xF0\x2A"}},  // KV_KEY_V
    {{"\x11", "\x91"}, {"\x1D", "\xF0\x1D"}, {"\x1D", "\xF0\x1D"}},  // KV_KEY_W
    {{"\x2D", "\xAD"}, {"\x22", "\xF0\x22"}, {"\x22", "\xF0\x22"}},  // KV_KEY_X
    {{"\x15", "\x95"}, {"\x35", "\xF0\x35"}, {"\x35", "\xF0\x35"}},  // KV_KEY_Y
    {{"\x2C", "\xAC"}, {"\x1A", "\xF0\x1A"}, {"\x1A", "\xF0\x1A"}},  // KV_KEY_Z
    {{"\x0B", "\x8B"}, {"\x45", "\xF0\x45"}, {"\x45", "\xF0\x45"}},  // KV_KEY_0
    {{"\x02", "\x82"}, {"\x16", "\xF0\x16"}, {"\x16", "\xF0\x16"}},  // KV_KEY_1
    {{"\x03", "\x83"}, {"\x1E", "\xF0\x1E"}, {"\x1E", "\xF0\x1E"}},  // KV_KEY_2
    {{"\x04", "\x84"}, {"\x26", "\xF0\x26"}, {"\x26", "\xF0\x26"}},  // KV_KEY_3
    {{"\x05", "\x85"}, {"\x25", "\xF0\x25"}, {"\x25", "\xF0\x25"}},  // KV_KEY_4
    {{"\x06", "\x86"}, {"\x2E", "\xF0\x2E"}, {"\x2E", "\xF0\x2E"}},  // KV_KEY_5
    {{"\x07", "\x87"}, {"\x36", "\xF0\x36"}, {"\x36", "\xF0\x36"}},  // KV_KEY_6
    {{"\x08", "\x88"}, {"\x3D", "\xF0\x3D"}, {"\x3D", "\xF0\x3D"}},  // KV_KEY_7
    {{"\x09", "\x89"}, {"\x3E", "\xF0\x3E"}, {"\x3E", "\xF0\x3E"}},  // KV_KEY_8
    {{"\x0A", "\x8A"}, {"\x46", "\xF0\x46"}, {"\x46", "\xF0\x46"}},  // KV_KEY_9
    {{"\x01", "\x81"}, {"\x76", "\xF0\x76"}, {"\x08", "\xF0\x08"}},  // KV_KEY_ESC
    {{"\x39", "\xB9"}, {"\x29", "\xF0\x29"}, {"\x29", "\xF0\x29"}},  // KV_KEY_SPACE
    {{"\x28", "\xA8"}, {"\x52", "\xF0\x52"}, {"\x52", "\xF0\x52"}},  // KV_KEY_SINGLE_QUOTE
    {{"\x33", "\xB3"}, {"\x41", "\xF0\x41"}, {"\x41", "\xF0\x41"}},  // KV_KEY_COMMA
    {{"\x34", "\xB4"}, {"\x49", "\xF0\x49"}, {"\x49", "\xF0\x49"}},  // KV_KEY_PERIOD
    {{"\x35", "\xB5"}, {"\x4A", "\xF0\x4A"}, {"\x4A", "\xF0\x4A"}},  // KV_KEY_SLASH
    {{"\x27", "\xA7"}, {"\x4C", "\xF0\x4C"}, {"\x4C", "\xF0\x4C"}},  // KV_KEY_SEMICOLON
    {{"\x0D", "\x8D"}, {"\x55", "\xF0\x55"}, {"\x55", "\xF0\x55"}},  // KV_KEY_EQUALS
    {{"\x1A", "\x9A"}, {"\x54", "\xF0\x54"}, {"\x54", "\xF0\x54"}},  // KV_KEY_LEFT_BRACKET
    {{"\x2B", "\xAB"}, {"\x5D", "\xF0\x5D"}, {"\x53", "\xF0\x53"}},  // KV_KEY_BACKSLASH
    {{"\x1B", "\x9B"}, {"\x5B", "\xF0\x5B"}, {"\x5B", "\xF0\x5B"}},  // KV_KEY_RIGHT_BRACKET
    {{"\x0C", "\x8C"}, {"\x4E", "\xF0\x4E"}, {"\x4E", "\xF0\x4E"}},  // KV_KEY_MINUS
    {{"\x29", "\xA9"}, {"\x0E", "\xF0\x0E"}, {"\x0E", "\xF0\x0E"}},  // KV_KEY_GRAVE
    {{"\x0E", "\x8E"}, {"\x66", "\xF0\x66"}, {"\x66", "\xF0\x66"}},  // KV_KEY_BACKSPACE
    {{"\x1C", "\x9C"}, {"\x5A", "\xF0\x5A"}, {"\x5A", "\xF0\x5A"}},  // KV_KEY_ENTER
    {{"\x0F", "\x8F"}, {"\x0D", "\xF0\x0D"}, {"\x0D", "\xF0\x0D"}},  // KV_KEY_TAB
    {{"\x56", "\xD6"}, {"\x61", "\xF0\x61"}, {"\x13", "\xF0\x13"}},  // KV_KEY_LEFT_BACKSLASH
    // KV_KEY_PRINT
    {{"\xE0\x2A\xE0\x37", "\xE0\xB7\xE0\xAA"},
     {"\xE0\x12\xE0\x7C", "\xE0\xF0\x7C\xE0\xF0\x12"},
     {"\x57", "\xF0\x57"}},
    {{"\x46", "\xC6"}, {"\x7E", "\xF0\x7E"}, {"\x5F", "\xF0\x5F"}},  // KV_KEY_SCRL_LOCK
    // KV_KEY_PAUSE
    {{"\xE1\x1D\x45\xE1\x9D\xC5", ""},
     {"\xE1\x14\x77\xE1\xF0\x14\xF0\x77", ""},
     {"\x62", "\xF0\x62"}},
    // KV_KEY_INSERT
    {{"\xE0\x52", "\xE0\xD2"},
     {"\xE0\x70", "\xE0\xF0\x70"},
     {"\x67", "\xF0\x67"}},
    // KV_KEY_DELETE
    {{"\xE0\x53", "\xE0\xD3"},
     {"\xE0\x71", "\xE0\xF0\x71"},
     {"\x64", "\xF0\x64"}},
    {{"\xE0\x47", "\xE0\xC7"}, {"\xE0\x6C", "\xE0\xF0\x6C"}, {"\x6E", "\xF0\x6E"}},  // KV_KEY_HOME
    {{"\xE0\x4F", "\xE0\xCF"}, {"\xE0\x69", "\xE0\xF0\x69"}, {"\x65", "\xF0\x65"}},  // KV_KEY_END
    // KV_KEY_PAGE_UP
    {{"\xE0\x49", "\xE0\xC9"},
     {"\xE0\x7D", "\xE0\xF0\x7D"},
     {"\x6F", "\xF0\x6F"}},
    // KV_KEY_PAGE_DOWN
    {{"\xE0\x51", "\xE0\xD1"},
     {"\xE0\x7A", "\xE0\xF0\x7A"},
     {"\x6D", "\xF0\x6D"}},
    {{"\x4E", "\xCE"}, {"\x79", "\xF0\x79"}, {"\x7C", "\xF0\x7C"}},  // KV_KEY_KP_ADD
    {{"\x4A", "\xCA"}, {"\x7B", "\xF0\x7B"}, {"\x84", "\xF0\x84"}},  // KV_KEY_KP_SUBTRACT
    {{"\x4F", "\xCF"}, {"\x69", "\xF0\x69"}, {"\x69", "\xF0\x69"}},  // KV_KEY_KP_END
    {{"\x50", "\xD0"}, {"\x72", "\xF0\x72"}, {"\x72", "\xF0\x72"}},  // KV_KEY_KP_DOWN
    {{"\x51", "\xD1"}, {"\x7A", "\xF0\x7A"}, {"\x7A", "\xF0\x7A"}},  // KV_KEY_KP_PAGE_DOWN
    {{"\x4B", "\xCB"}, {"\x6B", "\xF0\x6B"}, {"\x6B", "\xF0\x6B"}},  // KV_KEY_KP_LEFT
    {{"\x4D", "\xCD"}, {"\x74", "\xF0\x74"}, {"\x74", "\xF0\x74"}},  // KV_KEY_KP_RIGHT
    {{"\x47", "\xC7"}, {"\x6C", "\xF0\x6C"}, {"\x6C", "\xF0\x6C"}},  // KV_KEY_KP_HOME
    {{"\x48", "\xC8"}, {"\x75", "\xF0\x75"}, {"\x75", "\xF0\x75"}},  // KV_KEY_KP_UP
    {{"\x49", "\xC9"}, {"\x7D", "\xF0\x7D"}, {"\x7D", "\xF0\x7D"}},  // KV_KEY_KP_PAGE_UP
    {{"\x52", "\xD2"}, {"\x70", "\xF0\x70"}, {"\x70", "\xF0\x70"}},  // KV_KEY_KP_INSERT
    {{"\x53", "\xD3"}, {"\x71", "\xF0\x71"}, {"\x71", "\xF0\x71"}},  // KV_KEY_KP_DELETE
    {{"\x4C", "\xCC"}, {"\x73", "\xF0\x73"}, {"\x73", "\xF0\x73"}},  // KV_KEY_KP_5
    {{"\xE0\x48", "\xE0\xC8"}, {"\xE0\x75", "\xE0\xF0\x75"}, {"\x63", "\xF0\x63"}},  // KV_KEY_UP
    {{"\xE0\x50", "\xE0\xD0"}, {"\xE0\x72", "\xE0\xF0\x72"}, {"\x60", "\xF0\x60"}},  // KV_KEY_DOWN
    {{"\xE0\x4B", "\xE0\xCB"}, {"\xE0\x6B", "\xE0\xF0\x6B"}, {"\x61", "\xF0\x61"}},  // KV_KEY_LEFT
    {{"\xE0\x4D", "\xE0\xCD"}, {"\xE0\x74", "\xE0\xF0\x74"}, {"\x6A", "\xF0\x6A"}},  // KV_KEY_RIGHT
    // KV_KEY_KP_ENTER
    {{"\xE0\x1C", "\xE0\x9C"},
     {"\xE0\x5A", "\xE0\xF0\x5A"},
     {"\x79", "\xF0\x79"}},
    {{"\x37", "\xB7"}, {"\x7C", "\xF0\x7C"}, {"\x7E", "\xF0\x7E"}},  // KV_KEY_KP_MULTIPLY
    // KV_KEY_KP_DIVIDE
    {{"\xE0\x35", "\xE0\xB5"},
     {"\xE0\x4A", "\xE0\xF0\x4A"},
     {"\x77", "\xF0\x77"}},
    {{"\xE0\x5B", "\xE0\xDB"}, {"\xE0\x1F", "\xE0\xF0\x1F"}, {"\x8B", "\xF0\x8B"}},  // KV_KEY_WIN_L
    {{"\xE0\x5C", "\xE0\xDC"}, {"\xE0\x27", "\xE0\xF0\x27"}, {"\x8C", "\xF0\x8C"}},  // KV_KEY_WIN_R
    {{"\xE0\x5D", "\xE0\xDD"}, {"\xE0\x2F", "\xE0\xF0\x2F"}, {"\x8D", "\xF0\x8D"}},  // KV_KEY_MENU
    {{"\x54", "\xD4"}, {"\x84", "\xF0\x84"}, {"\x57", "\xF0\x57"}},  // KV_KEY_ALT_SYSREQ
    // KV_KEY_CTRL_BREAK
    {{"\xE0\x46", "\xE0\xC6"},
     {"\xE0\x7E", "\xE0\xF0\x7E"},
     {"\x62", "\xF0\x62"}},
    // KV_KEY_INT_BACK
    {{"\xE0\x6A", "\xE0\xEA"},
     {"\xE0\x38", "\xE0\xF0\x38"},
     {"\x38", "\xF0\x38"}},
    // KV_KEY_INT_FORWARD
    {{"\xE0\x69", "\xE0\xE9"},
     {"\xE0\x30", "\xE0\xF0\x30"},
     {"\x30", "\xF0\x30"}},
    // KV_KEY_INT_STOP
    {{"\xE0\x68", "\xE0\xE8"},
     {"\xE0\x28", "\xE0\xF0\x28"},
     {"\x28", "\xF0\x28"}},
    // KV_KEY_INT_MAIL
    {{"\xE0\x6C", "\xE0\xEC"},
     {"\xE0\x48", "\xE0\xF0\x48"},
     {"\x48", "\xF0\x48"}},
    // KV_KEY_INT_SEARCH
    {{"\xE0\x65", "\xE0\xE5"},
     {"\xE0\x10", "\xE0\xF0\x10"},
     {"\x10", "\xF0\x10"}},
    // KV_KEY_INT_FAV
    {{"\xE0\x66", "\xE0\xE6"},
     {"\xE0\x18", "\xE0\xF0\x18"},
     {"\x18", "\xF0\x18"}},
    // KV_KEY_INT_HOME
    {{"\xE0\x32", "\xE0\xB2"},
     {"\xE0\x3A", "\xE0\xF0\x3A"},
     {"\x97", "\xF0\x97"}},
    // KV_KEY_POWER_MYCOMP
    {{"\xE0\x6B", "\xE0\xEB"},
     {"\xE0\x40", "\xE0\xF0\x40"},
     {"\x40", "\xF0\x40"}},
    // KV_KEY_POWER_CALC
    {{"\xE0\x21", "\xE0\xA1"},
     {"\xE0\x2B", "\xE0\xF0\x2B"},
     {"\x99", "\xF0\x99"}},
    // KV_KEY_POWER_SLEEP
    {{"\xE0\x5F", "\xE0\xDF"},
     {"\xE0\x3F", "\xE0\xF0\x3F"},
     {"\x7F", "\xF0\x7F"}},
    {{"\xE0\x5E", "\xE0\xDE"}, {"\xE0\x37", "\xE0\xF0\x37"}, {"", ""}},  // KV_KEY_POWER_POWER
    {{"\xE0\x63", "\xE0\xE3"}, {"\xE0\x5E", "\xE0\xF0\x5E"}, {"", ""}},  // KV_KEY_POWER_WAKE
};

// Set-2 byte to set-1 byte.
const uint8_t translation8042[256] = {
    0xff, 0x43, 0x41, 0x3f, 0x3d, 0x3b, 0x3c, 0x58, 0x64, 0x44, 0x42, 0x40, 0x3e, 0x0f, 0x29, 0x59,
    0x65, 0x38, 0x2a, 0x70, 0x1d, 0x10, 0x02, 0x5a, 0x66, 0x71, 0x2c, 0x1f, 0x1e, 0x11, 0x03, 0x5b,
    0x67, 0x2e, 0x2d, 0x20, 0x12, 0x05, 0x04, 0x5c, 0x68, 0x39, 0x2f, 0x21, 0x14, 0x13, 0x06, 0x5d,
    0x69, 0x31, 0x30, 0x23, 0x22, 0x15, 0x07, 0x5e, 0x6a, 0x72, 0x32, 0x24, 0x16, 0x08, 0x09, 0x5f,
    0x6b, 0x33, 0x25, 0x17, 0x18, 0x0b, 0x0a, 0x60, 0x6c, 0x34, 0x35, 0x26, 0x27, 0x19, 0x0c, 0x61,
    0x6d, 0x73, 0x28, 0x74, 0x1a, 0x0d, 0x62, 0x6e, 0x3a, 0x36, 0x1c, 0x1b, 0x75, 0x2b, 0x63, 0x76,
    0x55, 0x56, 0x77, 0x78, 0x79, 0x7a, 0x0e, 0x7b, 0x7c, 0x4f, 0x7d, 0x4b, 0x47, 0x7e, 0x7f, 0x6f,
    0x52, 0x53, 0x50, 0x4c, 0x4d, 0x48, 0x01, 0x45, 0x57, 0x4e, 0x51, 0x4a, 0x37, 0x49, 0x46, 0x54,
    0x80, 0x81, 0x82, 0x41, 0x54, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e, 0x9f,
    0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf,
    0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf,
    0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xcb, 0xcc, 0xcd, 0xce, 0xcf,
    0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0xde, 0xdf,
    0xe0, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xeb, 0xec, 0xed, 0xee, 0xef,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff,
};
