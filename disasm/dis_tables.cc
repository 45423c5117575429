// Instruction records and opcode tables of the disassembler.
// Written by disasm/tools/gen_dis_tables.py; edit that script, not this file.
// clang-format off
#include "disasm/dis_tables.h"

#define KV_OP(x) &kv_disassembler_c::x

// Instruction records.
extern const KvDisasmOpcodeInfo_t Ia_Invalid = {"(invalid)", "(invalid)", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_aaa = {"aaa", "aaa", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_aad = {"aad", "aad", KV_OP(Ib), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_aam = {"aam", "aam", KV_OP(Ib), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_aas = {"aas", "aas", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcb_AL_Ib = {"adc", "adcb", KV_OP(AL_Reg), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcb_Eb_Gb = {"adc", "adcb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcb_Eb_Ib = {"adc", "adcb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcb_Gb_Eb = {"adc", "adcb", KV_OP(Gb), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcl_EAX_Id = {"adc", "adcl", KV_OP(EAX_Reg), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcl_Ed_Gd = {"adc", "adcl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcl_Ed_Id = {"adc", "adcl", KV_OP(Ed), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcl_Ed_sIb = {"adc", "adcl", KV_OP(Ed), KV_OP(sIbd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcl_Gd_Ed = {"adc", "adcl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcq_Eq_Gq = {"adc", "adcq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcq_Eq_sIb = {"adc", "adcq", KV_OP(Eq), KV_OP(sIbq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcq_Eq_sId = {"adc", "adcq", KV_OP(Eq), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcq_Gq_Eq = {"adc", "adcq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcq_RAX_sId = {"adc", "adcq", KV_OP(RAX_Reg), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcw_AX_Iw = {"adc", "adcw", KV_OP(AX_Reg), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcw_Ew_Gw = {"adc", "adcw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcw_Ew_Iw = {"adc", "adcw", KV_OP(Ew), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcw_Ew_sIb = {"adc", "adcw", KV_OP(Ew), KV_OP(sIbw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_adcw_Gw_Ew = {"adc", "adcw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addb_AL_Ib = {"add", "addb", KV_OP(AL_Reg), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addb_Eb_Gb = {"add", "addb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addb_Eb_Ib = {"add", "addb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addb_Gb_Eb = {"add", "addb", KV_OP(Gb), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addl_EAX_Id = {"add", "addl", KV_OP(EAX_Reg), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addl_Ed_Gd = {"add", "addl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addl_Ed_Id = {"add", "addl", KV_OP(Ed), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addl_Ed_sIb = {"add", "addl", KV_OP(Ed), KV_OP(sIbd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addl_Gd_Ed = {"add", "addl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addpd_Vpd_Wpd = {"addpd", "addpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addps_Vps_Wps = {"addps", "addps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addq_Eq_Gq = {"add", "addq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addq_Eq_sIb = {"add", "addq", KV_OP(Eq), KV_OP(sIbq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addq_Eq_sId = {"add", "addq", KV_OP(Eq), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addq_Gq_Eq = {"add", "addq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addq_RAX_sId = {"add", "addq", KV_OP(RAX_Reg), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addsd_Vsd_Wsd = {"addsd", "addsd", KV_OP(Vsd), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addss_Vss_Wss = {"addss", "addss", KV_OP(Vss), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addsubpd_Vpd_Wpd = {"addsubpd", "addsubpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addsubps_Vps_Wps = {"addsubps", "addsubps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addw_AX_Iw = {"add", "addw", KV_OP(AX_Reg), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addw_Ew_Gw = {"add", "addw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addw_Ew_Iw = {"add", "addw", KV_OP(Ew), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addw_Ew_sIb = {"add", "addw", KV_OP(Ew), KV_OP(sIbw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_addw_Gw_Ew = {"add", "addw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_aesdec_Vdq_Wdq = {"aesdec", "aesdec", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_aesdeclast_Vdq_Wdq = {"aesdeclast", "aesdeclast", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_aesenc_Vdq_Wdq = {"aesenc", "aesenc", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_aesenclast_Vdq_Wdq = {"aesenclast", "aesenclast", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_aesimc_Vdq_Wdq = {"aesimc", "aesimc", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_aeskeygenassist_Vdq_Wdq_Ib = {"aeskeygenassist", "aeskeygenassist", KV_OP(Vdq), KV_OP(Wdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andb_AL_Ib = {"and", "andb", KV_OP(AL_Reg), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andb_Eb_Gb = {"and", "andb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andb_Eb_Ib = {"and", "andb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andb_Gb_Eb = {"and", "andb", KV_OP(Gb), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andl_EAX_Id = {"and", "andl", KV_OP(EAX_Reg), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andl_Ed_Gd = {"and", "andl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andl_Ed_Id = {"and", "andl", KV_OP(Ed), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andl_Ed_sIb = {"and", "andl", KV_OP(Ed), KV_OP(sIbd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andl_Gd_Ed = {"and", "andl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andnpd_Vpd_Wpd = {"andnpd", "andnpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andnps_Vps_Wps = {"andnps", "andnps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andpd_Vpd_Wpd = {"andpd", "andpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andps_Vps_Wps = {"andps", "andps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andq_Eq_Gq = {"and", "andq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andq_Eq_sIb = {"and", "andq", KV_OP(Eq), KV_OP(sIbq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andq_Eq_sId = {"and", "andq", KV_OP(Eq), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andq_Gq_Eq = {"and", "andq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andq_RAX_sId = {"and", "andq", KV_OP(RAX_Reg), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andw_AX_Iw = {"and", "andw", KV_OP(AX_Reg), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andw_Ew_Gw = {"and", "andw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andw_Ew_Iw = {"and", "andw", KV_OP(Ew), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andw_Ew_sIb = {"and", "andw", KV_OP(Ew), KV_OP(sIbw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_andw_Gw_Ew = {"and", "andw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_arpl_Ew_Gw = {"arpl", "arpl", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_blendpd_Vpd_Wpd_Ib = {"blendpd", "blendpd", KV_OP(Vpd), KV_OP(Wpd), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_blendps_Vps_Wps_Ib = {"blendps", "blendps", KV_OP(Vps), KV_OP(Wps), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_blendvpd_Vpd_Wpd = {"blendvpd", "blendvpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_blendvps_Vps_Wps = {"blendvps", "blendvps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_boundl_Gd_Ma = {"bound", "boundl", KV_OP(Gd), KV_OP(Ma), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_boundw_Gw_Ma = {"bound", "boundw", KV_OP(Gw), KV_OP(Ma), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_bsfl_Gd_Ed = {"bsf", "bsfl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_bsfq_Gq_Eq = {"bsf", "bsfq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_bsfw_Gw_Ew = {"bsf", "bsfw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_bsrl_Gd_Ed = {"bsr", "bsrl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_bsrq_Gq_Eq = {"bsr", "bsrq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_bsrw_Gw_Ew = {"bsr", "bsrw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_bswapl_ERX = {"bswap", "bswapl", KV_OP(ERX), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_bswapq_RRX = {"bswap", "bswapq", KV_OP(RRX), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btcl_Ed_Gd = {"btc", "btcl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btcl_Ed_Ib = {"btc", "btcl", KV_OP(Ed), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btcq_Eq_Gq = {"btc", "btcq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btcq_Eq_Ib = {"btc", "btcq", KV_OP(Eq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btcw_Ew_Gw = {"btc", "btcw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btcw_Ew_Ib = {"btc", "btcw", KV_OP(Ew), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btl_Ed_Gd = {"bt", "btl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btl_Ed_Ib = {"bt", "btl", KV_OP(Ed), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btq_Eq_Gq = {"bt", "btq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btq_Eq_Ib = {"bt", "btq", KV_OP(Eq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btrl_Ed_Gd = {"btr", "btrl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btrl_Ed_Ib = {"btr", "btrl", KV_OP(Ed), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btrq_Eq_Gq = {"btr", "btrq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btrq_Eq_Ib = {"btr", "btrq", KV_OP(Eq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btrw_Ew_Gw = {"btr", "btrw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btrw_Ew_Ib = {"btr", "btrw", KV_OP(Ew), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btsl_Ed_Gd = {"bts", "btsl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btsl_Ed_Ib = {"bts", "btsl", KV_OP(Ed), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btsq_Eq_Gq = {"bts", "btsq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btsq_Eq_Ib = {"bts", "btsq", KV_OP(Eq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btsw_Ew_Gw = {"bts", "btsw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btsw_Ew_Ib = {"bts", "btsw", KV_OP(Ew), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btw_Ew_Gw = {"bt", "btw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_btw_Ew_Ib = {"bt", "btw", KV_OP(Ew), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_call_Ed = {"call", "call", KV_OP(Ed), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_call_Eq = {"call", "call", KV_OP(Eq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_call_Ew = {"call", "call", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_call_Jd = {"call", "call", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_call_Jw = {"call", "call", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cbw = {"cbw", "cbtw", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cdq = {"cdq", "cltd", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cdqe = {"cdqe", "cltq", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cflush = {"clflush", "clflush", KV_OP(Mb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_clc = {"clc", "clc", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cld = {"cld", "cld", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cli = {"cli", "cli", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_clts = {"clts", "clts", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmc = {"cmc", "cmc", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmoval_Gd_Ed = {"cmova", "cmoval", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovaq_Gq_Eq = {"cmova", "cmovaq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovaw_Gw_Ew = {"cmova", "cmovaw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovcl_Gd_Ed = {"cmovc", "cmovcl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovcq_Gq_Eq = {"cmovc", "cmovcq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovcw_Gw_Ew = {"cmovc", "cmovcw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovgl_Gd_Ed = {"cmovg", "cmovgl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovgq_Gq_Eq = {"cmovg", "cmovgq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovgw_Gw_Ew = {"cmovg", "cmovgw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovll_Gd_Ed = {"cmovl", "cmovll", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovlq_Gq_Eq = {"cmovl", "cmovlq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovlw_Gw_Ew = {"cmovl", "cmovlw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnal_Gd_Ed = {"cmovna", "cmovnal", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnaq_Gq_Eq = {"cmovna", "cmovnaq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnaw_Gw_Ew = {"cmovna", "cmovnaw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovncl_Gd_Ed = {"cmovnc", "cmovncl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovncq_Gq_Eq = {"cmovnc", "cmovncq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovncw_Gw_Ew = {"cmovnc", "cmovncw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovngl_Gd_Ed = {"cmovng", "cmovngl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovngq_Gq_Eq = {"cmovng", "cmovngq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovngw_Gw_Ew = {"cmovng", "cmovngw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnll_Gd_Ed = {"cmovnl", "cmovnll", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnlq_Gq_Eq = {"cmovnl", "cmovnlq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnlw_Gw_Ew = {"cmovnl", "cmovnlw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnol_Gd_Ed = {"cmovno", "cmovnol", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnoq_Gq_Eq = {"cmovno", "cmovnoq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnow_Gw_Ew = {"cmovno", "cmovnow", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnpl_Gd_Ed = {"cmovnp", "cmovnpl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnpq_Gq_Eq = {"cmovnp", "cmovnpq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnpw_Gw_Ew = {"cmovnp", "cmovnpw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnsl_Gd_Ed = {"cmovns", "cmovnsl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnsq_Gq_Eq = {"cmovns", "cmovnsq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnsw_Gw_Ew = {"cmovns", "cmovnsw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnzl_Gd_Ed = {"cmovnz", "cmovnzl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnzq_Gq_Eq = {"cmovnz", "cmovnzq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovnzw_Gw_Ew = {"cmovnz", "cmovnzw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovol_Gd_Ed = {"cmovo", "cmovol", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovoq_Gq_Eq = {"cmovo", "cmovoq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovow_Gw_Ew = {"cmovo", "cmovow", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovpl_Gd_Ed = {"cmovp", "cmovpl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovpq_Gq_Eq = {"cmovp", "cmovpq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovpw_Gw_Ew = {"cmovp", "cmovpw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovsl_Gd_Ed = {"cmovs", "cmovsl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovsq_Gq_Eq = {"cmovs", "cmovsq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovsw_Gw_Ew = {"cmovs", "cmovsw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovzl_Gd_Ed = {"cmovz", "cmovzl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovzq_Gq_Eq = {"cmovz", "cmovzq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmovzw_Gw_Ew = {"cmovz", "cmovzw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpb_AL_Ib = {"cmp", "cmpb", KV_OP(AL_Reg), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpb_Eb_Gb = {"cmp", "cmpb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpb_Eb_Ib = {"cmp", "cmpb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpb_Gb_Eb = {"cmp", "cmpb", KV_OP(Gb), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpl_EAX_Id = {"cmp", "cmpl", KV_OP(EAX_Reg), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpl_Ed_Gd = {"cmp", "cmpl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpl_Ed_Id = {"cmp", "cmpl", KV_OP(Ed), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpl_Ed_sIb = {"cmp", "cmpl", KV_OP(Ed), KV_OP(sIbd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpl_Gd_Ed = {"cmp", "cmpl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmppd_Vpd_Wpd_Ib = {"cmppd", "cmppd", KV_OP(Vpd), KV_OP(Wpd), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpps_Vps_Wps_Ib = {"cmpps", "cmpps", KV_OP(Vps), KV_OP(Wps), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpq_Eq_Gq = {"cmp", "cmpq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpq_Eq_sIb = {"cmp", "cmpq", KV_OP(Eq), KV_OP(sIbq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpq_Eq_sId = {"cmp", "cmpq", KV_OP(Eq), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpq_Gq_Eq = {"cmp", "cmpq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpq_RAX_sId = {"cmp", "cmpq", KV_OP(RAX_Reg), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpsb_Yb_Xb = {"cmps", "cmpsb", KV_OP(Yb), KV_OP(Xb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpsd_Vsd_Wsd_Ib = {"cmpsd", "cmpsd", KV_OP(Vsd), KV_OP(Wsd), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpsl_Yd_Xd = {"cmps", "cmpsl", KV_OP(Yd), KV_OP(Xd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpsq_Yq_Xq = {"cmps", "cmpsq", KV_OP(Yq), KV_OP(Xq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpss_Vss_Wss_Ib = {"cmpss", "cmpss", KV_OP(Vss), KV_OP(Wss), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpsw_Yw_Xw = {"cmps", "cmpsw", KV_OP(Yw), KV_OP(Xw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpw_AX_Iw = {"cmp", "cmpw", KV_OP(AX_Reg), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpw_Ew_Gw = {"cmp", "cmpw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpw_Ew_Iw = {"cmp", "cmpw", KV_OP(Ew), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpw_Ew_sIb = {"cmp", "cmpw", KV_OP(Ew), KV_OP(sIbw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpw_Gw_Ew = {"cmp", "cmpw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpxchg16b_Mdq = {"cmpxchg16b", "cmpxchg16b", KV_OP(Mdq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpxchg8b_Mq = {"cmpxchg8b", "cmpxchg8b", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpxchgb_Eb_Gb = {"cmpxchg", "cmpxchgb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpxchgl_Ed_Gd = {"cmpxchg", "cmpxchgl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpxchgq_Eq_Gq = {"cmpxchg", "cmpxchgq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cmpxchgw_Ew_Gw = {"cmpxchg", "cmpxchgw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_comisd_Vsd_Wsd = {"comisd", "comisd", KV_OP(Vsd), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_comiss_Vss_Wss = {"comiss", "comiss", KV_OP(Vss), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cpuid = {"cpuid", "cpuid", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cqo = {"cqo", "cqto", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_crc32_Gd_Eb = {"crc32", "crc32", KV_OP(Gd), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_crc32_Gd_Ed = {"crc32", "crc32", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_crc32_Gd_Eq = {"crc32", "crc32", KV_OP(Gd), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_crc32_Gd_Ew = {"crc32", "crc32", KV_OP(Gd), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtdq2pd_Vpd_Wq = {"cvtdq2pd", "cvtdq2pd", KV_OP(Vpd), KV_OP(Wq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtdq2ps_Vps_Wdq = {"cvtdq2ps", "cvtdq2ps", KV_OP(Vps), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtpd2dq_Vq_Wpd = {"cvtpd2dq", "cvtpd2dq", KV_OP(Vq), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtpd2pi_Pq_Wpd = {"cvtpd2pi", "cvtpd2pi", KV_OP(Pq), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtpd2ps_Vps_Wpd = {"cvtpd2ps", "cvtpd2ps", KV_OP(Vps), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtpi2pd_Vpd_Qq = {"cvtpi2pd", "cvtpi2pd", KV_OP(Vpd), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtpi2ps_Vps_Qq = {"cvtpi2ps", "cvtpi2ps", KV_OP(Vps), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtps2dq_Vdq_Wps = {"cvtps2dq", "cvtps2dq", KV_OP(Vdq), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtps2pd_Vpd_Wps = {"cvtps2pd", "cvtps2pd", KV_OP(Vpd), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtps2pi_Pq_Wps = {"cvtps2pi", "cvtps2pi", KV_OP(Pq), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtsd2si_Gy_Wsd = {"cvtsd2si", "cvtsd2si", KV_OP(Gy), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtsd2ss_Vss_Wsd = {"cvtsd2ss", "cvtsd2ss", KV_OP(Vss), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtsi2sd_Vsd_Ey = {"cvtsi2sd", "cvtsi2sd", KV_OP(Vsd), KV_OP(Ey), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtsi2ss_Vss_Ey = {"cvtsi2ss", "cvtsi2ss", KV_OP(Vss), KV_OP(Ey), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtss2sd_Vsd_Wss = {"cvtss2sd", "cvtss2sd", KV_OP(Vsd), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvtss2si_Gy_Wss = {"cvtss2si", "cvtss2si", KV_OP(Gy), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvttpd2dq_Vq_Wpd = {"cvttpd2dq", "cvttpd2dq", KV_OP(Vq), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvttpd2pi_Pq_Wpd = {"cvttpd2pi", "cvttpd2pi", KV_OP(Pq), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvttps2dq_Vdq_Wps = {"cvttps2dq", "cvttps2dq", KV_OP(Vdq), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvttps2pi_Pq_Wps = {"cvttps2pi", "cvttps2pi", KV_OP(Pq), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvttsd2si_Gy_Wsd = {"cvttsd2si", "cvttsd2si", KV_OP(Gy), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cvttss2si_Gy_Wss = {"cvttss2si", "cvttss2si", KV_OP(Gy), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cwd = {"cwd", "cwtd", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_cwde = {"cwde", "cwtl", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_daa = {"daa", "daa", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_das = {"das", "das", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_decb_Eb = {"dec", "decb", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_decl_ERX = {"dec", "decl", KV_OP(ERX), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_decl_Ed = {"dec", "decl", KV_OP(Ed), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_decq_Eq = {"dec", "decq", KV_OP(Eq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_decw_Ew = {"dec", "decw", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_decw_RX = {"dec", "decw", KV_OP(RX), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_divb_AL_Eb = {"div", "divb", KV_OP(AL_Reg), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_divl_EAX_Ed = {"div", "divl", KV_OP(EAX_Reg), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_divpd_Vpd_Wpd = {"divpd", "divpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_divps_Vps_Wps = {"divps", "divps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_divq_RAX_Eq = {"div", "divq", KV_OP(RAX_Reg), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_divsd_Vsd_Wsd = {"divsd", "divsd", KV_OP(Vsd), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_divss_Vss_Wss = {"divss", "divss", KV_OP(Vss), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_divw_AX_Ew = {"div", "divw", KV_OP(AX_Reg), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_dppd_Vpd_Wpd_Ib = {"dppd", "dppd", KV_OP(Vpd), KV_OP(Wpd), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_dpps_Vps_Wps_Ib = {"dpps", "dpps", KV_OP(Vps), KV_OP(Wps), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_emms = {"emms", "emms", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_enter = {"enter", "enter", KV_OP(IwIb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_error = {"(error)", "(error)", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_extractps_Ed_Vdq_Ib = {"extractps", "extractps", KV_OP(Ed), KV_OP(Vdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_extrq_Vdq_IbIb = {"extrq", "extrq", KV_OP(Udq), KV_OP(IbIb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_extrq_Vdq_Udq = {"extrq", "extrq", KV_OP(Vdq), KV_OP(Udq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_f2xm1 = {"f2xm1", "f2xm1", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fabs = {"fabs", "fabs", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fadd_ST0_STi = {"fadd", "fadd", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fadd_STi_ST0 = {"fadd", "fadd", KV_OP(STi), KV_OP(ST0), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_faddl_Mq = {"fadd", "faddl", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_faddp_STi_ST0 = {"faddp", "faddp", KV_OP(STi), KV_OP(ST0), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fadds_Md = {"fadd", "fadds", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fbldt_Mt = {"fbld", "fbldt", KV_OP(Mt), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fbstpt_Mt = {"fbstp", "fbstpt", KV_OP(Mt), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fchs = {"fchs", "fchs", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcmovb_ST0_STi = {"fcmovb", "fcmovb", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcmovbe_ST0_STi = {"fcmovbe", "fcmovbe", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcmove_ST0_STi = {"fcmove", "fcmove", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcmovnb_ST0_STi = {"fcmovnb", "fcmovnb", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcmovnbe_ST0_STi = {"fcmovnbe", "fcmovnbe", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcmovne_ST0_STi = {"fcmovne", "fcmovne", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcmovnu_ST0_STi = {"fcmovnu", "fcmovnu", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcmovu_ST0_STi = {"fcmovu", "fcmovu", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcom_STi = {"fcom", "fcom", KV_OP(STi), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcomi_ST0_STi = {"fcomi", "fcomi", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcomip_ST0_STi = {"fcomip", "fcomip", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcoml_Mq = {"fcom", "fcoml", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcomp_STi = {"fcomp", "fcomp", KV_OP(STi), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcompl_Mq = {"fcomp", "fcompl", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcompp = {"fcompp", "fcompp", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcomps_Md = {"fcomp", "fcomps", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcoms_Md = {"fcom", "fcoms", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fcos = {"fcos", "fcos", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fdecstp = {"fdecstp", "fdecstp", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fdisi = {"fdisi", "fdisi", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fdiv_ST0_STi = {"fdiv", "fdiv", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fdiv_STi_ST0 = {"fdiv", "fdiv", KV_OP(STi), KV_OP(ST0), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fdivl_Mq = {"fdiv", "fdivl", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fdivp_STi_ST0 = {"fdivp", "fdivp", KV_OP(STi), KV_OP(ST0), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fdivr_ST0_STi = {"fdivr", "fdivr", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fdivr_STi_ST0 = {"fdivr", "fdivr", KV_OP(STi), KV_OP(ST0), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fdivrl_Mq = {"fdivr", "fdivrl", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fdivrp_STi_ST0 = {"fdivrp", "fdivrp", KV_OP(STi), KV_OP(ST0), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fdivrs_Md = {"fdivr", "fdivrs", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fdivs_Md = {"fdiv", "fdivs", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_femms = {"femms", "femms", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_feni = {"feni", "feni", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ffree_STi = {"ffree", "ffree", KV_OP(STi), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ffreep_STi = {"ffreep", "ffreep", KV_OP(STi), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fiaddl_Md = {"fiadd", "fiaddl", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fiadds_Mw = {"fiadd", "fiadds", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ficoml_Md = {"ficom", "ficoml", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ficompl_Md = {"ficomp", "ficompl", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ficomps_Mw = {"ficomp", "ficomps", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ficoms_Mw = {"ficom", "ficoms", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fidivl_Md = {"fidiv", "fidivl", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fidivrl_Md = {"fidivr", "fidivrl", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fidivrs_Mw = {"fidivr", "fidivrs", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fidivs_Mw = {"fidiv", "fidivs", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fildl_Md = {"fild", "fildl", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fildq_Mq = {"fild", "fildq", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_filds_Mw = {"fild", "filds", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fimull_Md = {"fimul", "fimull", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fimuls_Mw = {"fimul", "fimuls", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fincstp = {"fincstp", "fincstp", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fistl_Md = {"fist", "fistl", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fistpl_Md = {"fistp", "fistpl", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fistpq_Mq = {"fistp", "fistpq", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fistps_Mw = {"fistp", "fistps", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fists_Mw = {"fist", "fists", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fisttpl_Md = {"fisttp", "fisttpl", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fisttpq_Mq = {"fisttp", "fisttpq", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fisttps_Mw = {"fisttp", "fisttps", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fisubl_Md = {"fisub", "fisubl", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fisubrl_Md = {"fisubr", "fisubrl", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fisubrs_Mw = {"fisubr", "fisubrs", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fisubs_Mw = {"fisub", "fisubs", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fld1 = {"fld1", "fld1", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fld_STi = {"fld", "fld", KV_OP(STi), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fldcw = {"fldcw", "fldcw", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fldenv = {"fldenv", "fldenv", KV_OP(Mx), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fldl2e = {"fldl2e", "fldl2e", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fldl2t = {"fldl2t", "fldl2t", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fldl_Mq = {"fld", "fldl", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fldlg2 = {"fldlg2", "fldlg2", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fldln2 = {"fldln2", "fldln2", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fldpi = {"fldpi", "fldpi", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_flds_Md = {"fld", "flds", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fldt_Mt = {"fld", "fldt", KV_OP(Mt), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fldz = {"fldz", "fldz", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fmul_ST0_STi = {"fmul", "fmul", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fmul_STi_ST0 = {"fmul", "fmul", KV_OP(STi), KV_OP(ST0), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fmull_Mq = {"fmul", "fmull", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fmulp_STi_ST0 = {"fmulp", "fmulp", KV_OP(STi), KV_OP(ST0), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fmuls_Md = {"fmul", "fmuls", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fnclex = {"fnclex", "fnclex", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fninit = {"fninit", "fninit", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fnop = {"fnop", "fnop", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fnsave = {"fnsave", "fnsave", KV_OP(Mx), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fnstcw = {"fnstcw", "fnstcw", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fnstenv = {"fnstenv", "fnstenv", KV_OP(Mx), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fnstsw = {"fnstsw", "fnstsw", KV_OP(Mw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fnstsw_AX = {"fnstsw", "fnstsw", KV_OP(AX_Reg), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fpatan = {"fpatan", "fpatan", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fprem = {"fprem", "fprem", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fprem1 = {"fprem1", "fprem1", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fptan = {"fptan", "fptan", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_frndint = {"frndint", "frndint", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_frstor = {"frstor", "frstor", KV_OP(Mx), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fscale = {"fscale", "fscale", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsetpm = {"fsetpm", "fsetpm", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsin = {"fsin", "fsin", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsincos = {"fsincos", "fsincos", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsqrt = {"fsqrt", "fsqrt", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fst_STi = {"fst", "fst", KV_OP(STi), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fstl_Mq = {"fst", "fstl", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fstp_STi = {"fstp", "fstp", KV_OP(STi), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fstpl_Mq = {"fstp", "fstpl", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fstps_Md = {"fstp", "fstps", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fstpt_Mt = {"fstp", "fstpt", KV_OP(Mt), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsts_Md = {"fst", "fsts", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsub_ST0_STi = {"fsub", "fsub", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsub_STi_ST0 = {"fsub", "fsub", KV_OP(STi), KV_OP(ST0), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsubl_Mq = {"fsub", "fsubl", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsubp_STi_ST0 = {"fsubp", "fsubp", KV_OP(STi), KV_OP(ST0), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsubr_ST0_STi = {"fsubr", "fsubr", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsubr_STi_ST0 = {"fsubr", "fsubr", KV_OP(STi), KV_OP(ST0), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsubrl_Mq = {"fsubr", "fsubrl", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsubrp_STi_ST0 = {"fsubrp", "fsubrp", KV_OP(STi), KV_OP(ST0), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsubrs_Md = {"fsubr", "fsubrs", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fsubs_Md = {"fsub", "fsubs", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ftst = {"ftst", "ftst", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fucom_STi = {"fucom", "fucom", KV_OP(STi), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fucomi_ST0_STi = {"fucomi", "fucomi", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fucomip_ST0_STi = {"fucomip", "fucomip", KV_OP(ST0), KV_OP(STi), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fucomp_STi = {"fucomp", "fucomp", KV_OP(STi), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fucompp = {"fucompp", "fucompp", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fwait = {"fwait", "fwait", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fxam = {"fxam", "fxam", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fxch = {"fxch", "fxch", KV_OP(STi), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fxrstor = {"fxrstor", "fxrstor", KV_OP(Mx), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fxsave = {"fxsave", "fxsave", KV_OP(Mx), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fxtract = {"fxtract", "fxtract", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fyl2x = {"fyl2x", "fyl2x", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_fyl2xp1 = {"fyl2xp1", "fyl2xp1", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_getsec = {"getsec", "getsec", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_haddpd_Vpd_Wpd = {"haddpd", "haddpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_haddps_Vps_Wps = {"haddps", "haddps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_hlt = {"hlt", "hlt", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_hsubpd_Vpd_Wpd = {"hsubpd", "hsubpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_hsubps_Vps_Wps = {"hsubps", "hsubps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_idivb_AL_Eb = {"idiv", "idivb", KV_OP(AL_Reg), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_idivl_EAX_Ed = {"idiv", "idivl", KV_OP(EAX_Reg), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_idivq_RAX_Eq = {"idiv", "idivq", KV_OP(RAX_Reg), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_idivw_AX_Ew = {"idiv", "idivw", KV_OP(AX_Reg), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imulb_AL_Eb = {"imul", "imulb", KV_OP(AL_Reg), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imull_EAX_Ed = {"imul", "imull", KV_OP(EAX_Reg), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imull_Gd_Ed = {"imul", "imull", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imull_Gd_Ed_Id = {"imul", "imull", KV_OP(Gd), KV_OP(Ed), KV_OP(Id), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imull_Gd_Ed_sIb = {"imul", "imull", KV_OP(Gd), KV_OP(Ed), KV_OP(sIbd), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imulq_Gq_Eq = {"imul", "imulq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imulq_Gq_Eq_sIb = {"imul", "imulq", KV_OP(Gq), KV_OP(Eq), KV_OP(sIbq), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imulq_Gq_Eq_sId = {"imul", "imulq", KV_OP(Gq), KV_OP(Eq), KV_OP(sIdq), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imulq_RAX_Eq = {"imul", "imulq", KV_OP(RAX_Reg), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imulw_AX_Ew = {"imul", "imulw", KV_OP(AX_Reg), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imulw_Gw_Ew = {"imul", "imulw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imulw_Gw_Ew_Iw = {"imul", "imulw", KV_OP(Gw), KV_OP(Ew), KV_OP(Iw), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_imulw_Gw_Ew_sIb = {"imul", "imulw", KV_OP(Gw), KV_OP(Ew), KV_OP(sIbw), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_inb_AL_DX = {"in", "inb", KV_OP(AL_Reg), KV_OP(DX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_inb_AL_Ib = {"in", "inb", KV_OP(AL_Reg), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_incb_Eb = {"inc", "incb", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_incl_ERX = {"inc", "incl", KV_OP(ERX), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_incl_Ed = {"inc", "incl", KV_OP(Ed), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_incq_Eq = {"inc", "incq", KV_OP(Eq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_incw_Ew = {"inc", "incw", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_incw_RX = {"inc", "incw", KV_OP(RX), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_inl_EAX_DX = {"in", "inl", KV_OP(EAX_Reg), KV_OP(DX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_inl_EAX_Ib = {"in", "inl", KV_OP(EAX_Reg), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_insb_Yb_DX = {"ins", "insb", KV_OP(Yb), KV_OP(DX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_insertps_Vps_Wss_Ib = {"insertps", "insertps", KV_OP(Vps), KV_OP(Wss), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_insertq_Vdq_Udq = {"insertq", "insertq", KV_OP(Vdq), KV_OP(Udq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_insertq_Vdq_Udq_IbIb = {"insertq", "insertq", KV_OP(Vdq), KV_OP(Udq), KV_OP(IbIb), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_insl_Yd_DX = {"ins", "insl", KV_OP(Yd), KV_OP(DX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_insw_Yw_DX = {"ins", "insw", KV_OP(Yw), KV_OP(DX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_int1 = {"int1", "int1", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_int3 = {"int3", "int3", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_int_Ib = {"int", "int", KV_OP(Ib), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_into = {"into", "into", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_invd = {"invd", "invd", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_invept_Gy_Mdq = {"invept", "invept", KV_OP(Gy), KV_OP(Mdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_invlpg = {"invlpg", "invlpg", KV_OP(Mb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_invvpid_Gy_Mdq = {"invvpid", "invvpid", KV_OP(Gy), KV_OP(Mdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_inw_AX_DX = {"in", "inw", KV_OP(AX_Reg), KV_OP(DX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_inw_AX_Ib = {"in", "inw", KV_OP(AX_Reg), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_iretl = {"iretd", "iretl", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_iretq = {"iretq", "iretq", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_iretw = {"iret", "iretw", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jb_Jb = {"jb", "jb", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jb_Jd = {"jb", "jb", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jb_Jw = {"jb", "jb", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jbe_Jb = {"jbe", "jbe", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jbe_Jd = {"jbe", "jbe", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jbe_Jw = {"jbe", "jbe", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jcxz_Jb = {"jcxz", "jcxz", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jecxz_Jb = {"jecxz", "jecxz", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jl_Jb = {"jl", "jl", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jl_Jd = {"jl", "jl", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jl_Jw = {"jl", "jl", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jle_Jb = {"jle", "jle", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jle_Jd = {"jle", "jle", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jle_Jw = {"jle", "jle", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jmp_Ed = {"jmp", "jmp", KV_OP(Ed), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jmp_Eq = {"jmp", "jmp", KV_OP(Eq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jmp_Ew = {"jmp", "jmp", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jmp_Jb = {"jmp", "jmp", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jmp_Jd = {"jmp", "jmp", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jmp_Jw = {"jmp", "jmp", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnb_Jb = {"jnb", "jnb", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnb_Jd = {"jnb", "jnb", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnb_Jw = {"jnb", "jnb", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnbe_Jb = {"jnbe", "jnbe", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnbe_Jd = {"jnbe", "jnbe", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnbe_Jw = {"jnbe", "jnbe", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnl_Jb = {"jnl", "jnl", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnl_Jd = {"jnl", "jnl", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnl_Jw = {"jnl", "jnl", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnle_Jb = {"jnle", "jnle", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnle_Jd = {"jnle", "jnle", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnle_Jw = {"jnle", "jnle", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jno_Jb = {"jno", "jno", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jno_Jd = {"jno", "jno", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jno_Jw = {"jno", "jno", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnp_Jb = {"jnp", "jnp", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnp_Jd = {"jnp", "jnp", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnp_Jw = {"jnp", "jnp", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jns_Jb = {"jns", "jns", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jns_Jd = {"jns", "jns", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jns_Jw = {"jns", "jns", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnz_Jb = {"jnz", "jnz", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnz_Jd = {"jnz", "jnz", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jnz_Jw = {"jnz", "jnz", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jo_Jb = {"jo", "jo", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jo_Jd = {"jo", "jo", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jo_Jw = {"jo", "jo", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jp_Jb = {"jp", "jp", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jp_Jd = {"jp", "jp", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jp_Jw = {"jp", "jp", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jrcxz_Jb = {"jrcxz", "jrcxz", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_js_Jb = {"js", "js", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_js_Jd = {"js", "js", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_js_Jw = {"js", "js", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jz_Jb = {"jz", "jz", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jz_Jd = {"jz", "jz", KV_OP(Jd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_jz_Jw = {"jz", "jz", KV_OP(Jw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lahf = {"lahf", "lahf", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_larl_Gd_Ew = {"lar", "larl", KV_OP(Gd), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_larq_Gq_Ew = {"lar", "larq", KV_OP(Gq), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_larw_Gw_Ew = {"lar", "larw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lcall_Apd = {"call far", "lcall", KV_OP(Apd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lcall_Apw = {"call far", "lcall", KV_OP(Apw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lcall_Mp = {"call far", "lcall", KV_OP(Mp), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lddqu_Vdq_Mdq = {"lddqu", "lddqu", KV_OP(Vdq), KV_OP(Mdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ldmxcsr = {"ldmxcsr", "ldmxcsr", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ldsl_Gd_Mp = {"lds", "ldsl", KV_OP(Gd), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ldsw_Gw_Mp = {"lds", "ldsw", KV_OP(Gw), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_leal_Gd_Md = {"lea", "leal", KV_OP(Gd), KV_OP(Md), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_leaq_Gq_Mq = {"lea", "leaq", KV_OP(Gq), KV_OP(Mq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_leave = {"leave", "leave", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_leaw_Gw_Mw = {"lea", "leaw", KV_OP(Gw), KV_OP(Mw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lesl_Gd_Mp = {"les", "lesl", KV_OP(Gd), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lesw_Gw_Mp = {"les", "lesw", KV_OP(Gw), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lfence = {"lfence", "lfence", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lfsl_Gd_Mp = {"lfs", "lfsl", KV_OP(Gd), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lfsq_Gq_Mp = {"lfs", "lfsq", KV_OP(Gq), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lfsw_Gw_Mp = {"lfs", "lfsw", KV_OP(Gw), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lgdt = {"lgdt", "lgdt", KV_OP(Ms), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lgsl_Gd_Mp = {"lgs", "lgsl", KV_OP(Gd), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lgsq_Gq_Mp = {"lgs", "lgsq", KV_OP(Gq), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lgsw_Gw_Mp = {"lgs", "lgsw", KV_OP(Gw), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lidt = {"lidt", "lidt", KV_OP(Ms), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ljmp_Apd = {"jmp far", "ljmp", KV_OP(Apd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ljmp_Apw = {"jmp far", "ljmp", KV_OP(Apw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ljmp_Mp = {"jmp far", "ljmp", KV_OP(Mp), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lldt = {"lldt", "lldt", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lmsw_Ew = {"lmsw", "lmsw", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lodsb_AL_Xb = {"lods", "lodsb", KV_OP(AL_Reg), KV_OP(Xb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lodsl_EAX_Xd = {"lods", "lodsl", KV_OP(EAX_Reg), KV_OP(Xd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lodsq_RAX_Xq = {"lods", "lodsq", KV_OP(RAX_Reg), KV_OP(Xq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lodsw_AX_Xw = {"lods", "lodsw", KV_OP(AX_Reg), KV_OP(Xw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_loop_Jb = {"loop", "loop", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_loope_Jb = {"loope", "loope", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_loopne_Jb = {"loopne", "loopne", KV_OP(Jb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lret = {"retf", "lret", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lret_Iw = {"retf", "lret", KV_OP(Iw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lsll_Gd_Ew = {"lsl", "lsll", KV_OP(Gd), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lslq_Gq_Ew = {"lsl", "lslq", KV_OP(Gq), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lslw_Gw_Ew = {"lsl", "lslw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lssl_Gd_Mp = {"lss", "lssl", KV_OP(Gd), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lssq_Gq_Mp = {"lss", "lssq", KV_OP(Gq), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_lssw_Gw_Mp = {"lss", "lssw", KV_OP(Gw), KV_OP(Mp), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ltr = {"ltr", "ltr", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_maskmovdqu_Vdq_Udq = {"maskmovdqu", "maskmovdqu", KV_OP(Vdq), KV_OP(Udq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_maskmovq_Pq_Nq = {"maskmovq", "maskmovq", KV_OP(Pq), KV_OP(Nq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_maxpd_Vpd_Wpd = {"maxpd", "maxpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_maxps_Vps_Wps = {"maxps", "maxps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_maxsd_Vsd_Wsd = {"maxsd", "maxsd", KV_OP(Vsd), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_maxss_Vss_Wss = {"maxss", "maxss", KV_OP(Vss), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_mfence = {"mfence", "mfence", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_minpd_Vpd_Wpd = {"minpd", "minpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_minps_Vps_Wps = {"minps", "minps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_minsd_Vsd_Wsd = {"minsd", "minsd", KV_OP(Vsd), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_minss_Vss_Wss = {"minss", "minss", KV_OP(Vss), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_monitor = {"monitor", "monitor", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movapd_Vpd_Wpd = {"movapd", "movapd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movapd_Wpd_Vpd = {"movapd", "movapd", KV_OP(Wpd), KV_OP(Vpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movaps_Vps_Wps = {"movaps", "movaps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movaps_Wps_Vps = {"movaps", "movaps", KV_OP(Wps), KV_OP(Vps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movb_AL_Ob = {"mov", "movb", KV_OP(AL_Reg), KV_OP(Ob), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movb_Eb_Gb = {"mov", "movb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movb_Eb_Ib = {"mov", "movb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movb_Gb_Eb = {"mov", "movb", KV_OP(Gb), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movb_Ob_AL = {"mov", "movb", KV_OP(Ob), KV_OP(AL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movb_R8_Ib = {"mov", "movb", KV_OP(Reg8), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movbe_Ed_Gd = {"movbe", "movbe", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movbe_Eq_Gq = {"movbe", "movbe", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movbe_Ew_Gw = {"movbe", "movbe", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movbe_Gd_Ed = {"movbe", "movbe", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movbe_Gq_Eq = {"movbe", "movbe", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movbe_Gw_Ew = {"movbe", "movbe", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movd_Ed_Pq = {"movd", "movd", KV_OP(Ed), KV_OP(Pq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movd_Ed_Vd = {"movd", "movd", KV_OP(Ed), KV_OP(Vdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movd_Pq_Ed = {"movd", "movd", KV_OP(Pq), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movd_Vdq_Ed = {"movd", "movd", KV_OP(Vdq), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movddup_Vdq_Wq = {"movddup", "movddup", KV_OP(Vdq), KV_OP(Wq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movdq2q_Pq_Udq = {"movdq2q", "movdq2q", KV_OP(Pq), KV_OP(Udq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movdqa_Vdq_Wdq = {"movdqa", "movdqa", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movdqa_Wdq_Vdq = {"movdqa", "movdqa", KV_OP(Wdq), KV_OP(Vdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movdqu_Vdq_Wdq = {"movdqu", "movdqu", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movdqu_Wdq_Vdq = {"movdqu", "movdqu", KV_OP(Wdq), KV_OP(Vdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movhlps_Vps_Udq = {"movhlps", "movhlps", KV_OP(Vps), KV_OP(Udq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movhpd_Mq_Vpd = {"movhpd", "movhpd", KV_OP(Mq), KV_OP(Vpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movhpd_Vpd_Mq = {"movhpd", "movhpd", KV_OP(Vpd), KV_OP(Mq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movhps_Mq_Vps = {"movhps", "movhps", KV_OP(Mq), KV_OP(Vps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movhps_Vps_Mq = {"movhps", "movhps", KV_OP(Vps), KV_OP(Mq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movl_Cd_Rd = {"mov", "movl", KV_OP(Cd), KV_OP(Rd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movl_Dd_Rd = {"mov", "movl", KV_OP(Dd), KV_OP(Rd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movl_EAX_Od = {"mov", "movl", KV_OP(EAX_Reg), KV_OP(Od), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movl_ERX_Id = {"mov", "movl", KV_OP(ERX), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movl_Ed_Gd = {"mov", "movl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movl_Ed_Id = {"mov", "movl", KV_OP(Ed), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movl_Gd_Ed = {"mov", "movl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movl_Od_EAX = {"mov", "movl", KV_OP(Od), KV_OP(EAX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movl_Rd_Cd = {"mov", "movl", KV_OP(Rd), KV_OP(Cd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movl_Rd_Dd = {"mov", "movl", KV_OP(Rd), KV_OP(Dd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movl_Rd_Td = {"mov", "movl", KV_OP(Rd), KV_OP(Td), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movl_Td_Rd = {"mov", "movl", KV_OP(Td), KV_OP(Rd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movlhps_Vps_Udq = {"movlhps", "movlhps", KV_OP(Vps), KV_OP(Udq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movlpd_Mq_Vpd = {"movlpd", "movlpd", KV_OP(Mq), KV_OP(Vpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movlpd_Vpd_Mq = {"movlpd", "movlpd", KV_OP(Vpd), KV_OP(Mq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movlps_Mq_Vps = {"movlps", "movlps", KV_OP(Mq), KV_OP(Vps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movlps_Vps_Mq = {"movlps", "movlps", KV_OP(Vps), KV_OP(Mq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movmskpd_Gd_Upd = {"movmskpd", "movmskpd", KV_OP(Gd), KV_OP(Upd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movmskps_Gd_Ups = {"movmskps", "movmskps", KV_OP(Gd), KV_OP(Ups), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movntdq_Mdq_Vdq = {"movntdq", "movntdq", KV_OP(Mdq), KV_OP(Vdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movntdqa_Vdq_Mdq = {"movntdqa", "movntdqa", KV_OP(Vdq), KV_OP(Mdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movnti_Md_Gd = {"movnti", "movnti", KV_OP(Md), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movntiq_Mq_Gq = {"movnti", "movntiq", KV_OP(Mq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movntpd_Mpd_Vpd = {"movntpd", "movntpd", KV_OP(Mpd), KV_OP(Vpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movntps_Mps_Vps = {"movntps", "movntps", KV_OP(Mps), KV_OP(Vps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movntq_Mq_Pq = {"movntq", "movntq", KV_OP(Mq), KV_OP(Pq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movntsd_Msd_Vsd = {"movntsd", "movntsd", KV_OP(Msd), KV_OP(Vsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movntss_Mss_Vss = {"movntss", "movntss", KV_OP(Mss), KV_OP(Vss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq2dq_Vdq_Qq = {"movq2dq", "movq2dq", KV_OP(Vdq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Cq_Rq = {"mov", "movq", KV_OP(Cq), KV_OP(Rq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Dq_Rq = {"mov", "movq", KV_OP(Dq), KV_OP(Rq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Eq_Gq = {"mov", "movq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Eq_Pq = {"movq", "movq", KV_OP(Eq), KV_OP(Pq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Eq_Vq = {"movq", "movq", KV_OP(Eq), KV_OP(Vq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Eq_sId = {"mov", "movq", KV_OP(Eq), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Gq_Eq = {"mov", "movq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Oq_RAX = {"mov", "movq", KV_OP(Oq), KV_OP(RAX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Pq_Eq = {"movq", "movq", KV_OP(Pq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Pq_Qq = {"movq", "movq", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Qq_Pq = {"movq", "movq", KV_OP(Qq), KV_OP(Pq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_RAX_Oq = {"mov", "movq", KV_OP(RAX_Reg), KV_OP(Oq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_RRX_Iq = {"mov", "movq", KV_OP(RRX), KV_OP(Iq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Rq_Cq = {"mov", "movq", KV_OP(Rq), KV_OP(Cq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Rq_Dq = {"mov", "movq", KV_OP(Rq), KV_OP(Dq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Vdq_Eq = {"movq", "movq", KV_OP(Vdq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Vq_Wq = {"movq", "movq", KV_OP(Vq), KV_OP(Wq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movq_Wq_Vq = {"movq", "movq", KV_OP(Wq), KV_OP(Vq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movsb_Yb_Xb = {"movs", "movsb", KV_OP(Yb), KV_OP(Xb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movsbl_Gd_Eb = {"movsx", "movsbl", KV_OP(Gd), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movsbq_Gq_Eb = {"movsx", "movsbq", KV_OP(Gq), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movsbw_Gw_Eb = {"movsx", "movsbw", KV_OP(Gw), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movsd_Vsd_Wsd = {"movsd", "movsd", KV_OP(Vsd), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movsd_Wsd_Vsd = {"movsd", "movsd", KV_OP(Wsd), KV_OP(Vsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movshdup_Vdq_Wdq = {"movshdup", "movshdup", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movsl_Yd_Xd = {"movs", "movsl", KV_OP(Yd), KV_OP(Xd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movsldup_Vdq_Wdq = {"movsldup", "movsldup", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movslq_Gq_Ed = {"movsxd", "movslq", KV_OP(Gq), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movsq_Yq_Xq = {"movs", "movsq", KV_OP(Yq), KV_OP(Xq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movss_Vss_Wss = {"movss", "movss", KV_OP(Vss), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movss_Wss_Vss = {"movss", "movss", KV_OP(Wss), KV_OP(Vss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movsw_Yw_Xw = {"movs", "movsw", KV_OP(Yw), KV_OP(Xw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movswl_Gd_Ew = {"movsx", "movswl", KV_OP(Gd), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movswq_Gq_Ew = {"movsx", "movswq", KV_OP(Gq), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movupd_Vpd_Wpd = {"movupd", "movupd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movupd_Wpd_Vpd = {"movupd", "movupd", KV_OP(Wpd), KV_OP(Vpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movups_Vps_Wps = {"movups", "movups", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movups_Wps_Vps = {"movups", "movups", KV_OP(Wps), KV_OP(Vps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movw_AX_Ow = {"mov", "movw", KV_OP(AX_Reg), KV_OP(Ow), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movw_Ew_Gw = {"mov", "movw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movw_Ew_Iw = {"mov", "movw", KV_OP(Ew), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movw_Ew_Sw = {"mov", "movw", KV_OP(Ew), KV_OP(Sw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movw_Gw_Ew = {"mov", "movw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movw_Ow_AX = {"mov", "movw", KV_OP(Ow), KV_OP(AX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movw_RX_Iw = {"mov", "movw", KV_OP(RX), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movw_Sw_Ew = {"mov", "movw", KV_OP(Sw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movzbl_Gd_Eb = {"movzx", "movzbl", KV_OP(Gd), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movzbq_Gq_Eb = {"movzx", "movzbq", KV_OP(Gq), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movzbw_Gw_Eb = {"movzx", "movzbw", KV_OP(Gw), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movzwl_Gd_Ew = {"movzx", "movzwl", KV_OP(Gd), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_movzwq_Gq_Ew = {"movzx", "movzwq", KV_OP(Gq), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_mpsadbw_Vdq_Wdq_Ib = {"mpsadbw", "mpsadbw", KV_OP(Vdq), KV_OP(Wdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_mulb_AL_Eb = {"mul", "mulb", KV_OP(AL_Reg), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_mull_EAX_Ed = {"mul", "mull", KV_OP(EAX_Reg), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_mulpd_Vpd_Wpd = {"mulpd", "mulpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_mulps_Vps_Wps = {"mulps", "mulps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_mulq_RAX_Eq = {"mul", "mulq", KV_OP(RAX_Reg), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_mulsd_Vsd_Wsd = {"mulsd", "mulsd", KV_OP(Vsd), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_mulss_Vss_Wss = {"mulss", "mulss", KV_OP(Vss), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_multibyte_nop = {"nop", "nop", KV_OP(Ed), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_mulw_AX_Ew = {"mul", "mulw", KV_OP(AX_Reg), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_mwait = {"mwait", "mwait", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_negb_Eb = {"neg", "negb", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_negl_Ed = {"neg", "negl", KV_OP(Ed), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_negq_Eq = {"neg", "negq", KV_OP(Eq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_negw_Ew = {"neg", "negw", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_nop = {"nop", "nop", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_notb_Eb = {"not", "notb", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_notl_Ed = {"not", "notl", KV_OP(Ed), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_notq_Eq = {"not", "notq", KV_OP(Eq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_notw_Ew = {"not", "notw", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orb_AL_Ib = {"or", "orb", KV_OP(AL_Reg), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orb_Eb_Gb = {"or", "orb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orb_Eb_Ib = {"or", "orb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orb_Gb_Eb = {"or", "orb", KV_OP(Gb), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orl_EAX_Id = {"or", "orl", KV_OP(EAX_Reg), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orl_Ed_Gd = {"or", "orl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orl_Ed_Id = {"or", "orl", KV_OP(Ed), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orl_Ed_sIb = {"or", "orl", KV_OP(Ed), KV_OP(sIbd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orl_Gd_Ed = {"or", "orl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orpd_Vpd_Wpd = {"orpd", "orpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orps_Vps_Wps = {"orps", "orps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orq_Eq_Gq = {"or", "orq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orq_Eq_sIb = {"or", "orq", KV_OP(Eq), KV_OP(sIbq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orq_Eq_sId = {"or", "orq", KV_OP(Eq), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orq_Gq_Eq = {"or", "orq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orq_RAX_sId = {"or", "orq", KV_OP(RAX_Reg), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orw_AX_Iw = {"or", "orw", KV_OP(AX_Reg), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orw_Ew_Gw = {"or", "orw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orw_Ew_Iw = {"or", "orw", KV_OP(Ew), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orw_Ew_sIb = {"or", "orw", KV_OP(Ew), KV_OP(sIbw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_orw_Gw_Ew = {"or", "orw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_outb_DX_AL = {"out", "outb", KV_OP(DX_Reg), KV_OP(AL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_outb_Ib_AL = {"out", "outb", KV_OP(Ib), KV_OP(AL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_outl_DX_EAX = {"out", "outl", KV_OP(DX_Reg), KV_OP(EAX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_outl_Ib_EAX = {"out", "outl", KV_OP(Ib), KV_OP(EAX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_outsb_DX_Xb = {"outs", "outsb", KV_OP(DX_Reg), KV_OP(Xb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_outsl_DX_Xd = {"outs", "outsl", KV_OP(DX_Reg), KV_OP(Xd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_outsw_DX_Xw = {"outs", "outsw", KV_OP(DX_Reg), KV_OP(Xw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_outw_DX_AX = {"out", "outw", KV_OP(DX_Reg), KV_OP(AX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_outw_Ib_AX = {"out", "outw", KV_OP(Ib), KV_OP(AX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pabsb_Pq_Qq = {"pabsb", "pabsb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pabsb_Vdq_Wdq = {"pabsb", "pabsb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pabsd_Pq_Qq = {"pabsd", "pabsd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pabsd_Vdq_Wdq = {"pabsd", "pabsd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pabsw_Pq_Qq = {"pabsw", "pabsw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pabsw_Vdq_Wdq = {"pabsw", "pabsw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_packssdw_Pq_Qq = {"packssdw", "packssdw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_packssdw_Vdq_Wdq = {"packssdw", "packssdw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_packsswb_Pq_Qq = {"packsswb", "packsswb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_packsswb_Vdq_Wdq = {"packsswb", "packsswb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_packusdw_Vdq_Wdq = {"packusdw", "packusdw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_packuswb_Pq_Qq = {"packuswb", "packuswb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_packuswb_Vdq_Wdq = {"packuswb", "packuswb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddb_Pq_Qq = {"paddb", "paddb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddb_Vdq_Wdq = {"paddb", "paddb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddd_Pq_Qq = {"paddd", "paddd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddd_Vdq_Wdq = {"paddd", "paddd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddq_Pq_Qq = {"paddq", "paddq", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddq_Vdq_Wdq = {"paddq", "paddq", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddsb_Pq_Qq = {"paddsb", "paddsb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddsb_Vdq_Wdq = {"paddsb", "paddsb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddsw_Pq_Qq = {"paddsw", "paddsw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddsw_Vdq_Wdq = {"paddsw", "paddsw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddusb_Pq_Qq = {"paddusb", "paddusb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddusb_Vdq_Wdq = {"paddusb", "paddusb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddusw_Pq_Qq = {"paddusw", "paddusw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddusw_Vdq_Wdq = {"paddusw", "paddusw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddw_Pq_Qq = {"paddw", "paddw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_paddw_Vdq_Wdq = {"paddw", "paddw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_palignr_Pq_Qq_Ib = {"palignr", "palignr", KV_OP(Pq), KV_OP(Qq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_palignr_Vdq_Wdq_Ib = {"palignr", "palignr", KV_OP(Vdq), KV_OP(Wdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pand_Pq_Qq = {"pand", "pand", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pand_Vdq_Wdq = {"pand", "pand", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pandn_Pq_Qq = {"pandn", "pandn", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pandn_Vdq_Wdq = {"pandn", "pandn", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pause = {"pause", "pause", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pavgb_Pq_Qq = {"pavgb", "pavgb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pavgb_Vdq_Wdq = {"pavgb", "pavgb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pavgw_Pq_Qq = {"pavgw", "pavgw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pavgw_Vdq_Wdq = {"pavgw", "pavgw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pblendvb_Vdq_Wdq = {"pblendvb", "pblendvb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pblendw_Vdq_Wdq_Ib = {"pblendw", "pblendw", KV_OP(Vdq), KV_OP(Wdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pclmulqdq_Vdq_Wdq_Ib = {"pclmulqdq", "pclmulqdq", KV_OP(Vdq), KV_OP(Wdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpeqb_Pq_Qq = {"pcmpeqb", "pcmpeqb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpeqb_Vdq_Wdq = {"pcmpeqb", "pcmpeqb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpeqd_Pq_Qq = {"pcmpeqd", "pcmpeqd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpeqd_Vdq_Wdq = {"pcmpeqd", "pcmpeqd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpeqq_Vdq_Wdq = {"pcmpeqq", "pcmpeqq", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpeqw_Pq_Qq = {"pcmpeqw", "pcmpeqw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpeqw_Vdq_Wdq = {"pcmpeqw", "pcmpeqw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpestri_Vdq_Wdq_Ib = {"pcmpestri", "pcmpestri", KV_OP(Vdq), KV_OP(Wdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpestrm_Vdq_Wdq_Ib = {"pcmpestrm", "pcmpestrm", KV_OP(Vdq), KV_OP(Wdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpgtb_Pq_Qq = {"pcmpgtb", "pcmpgtb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpgtb_Vdq_Wdq = {"pcmpgtb", "pcmpgtb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpgtd_Pq_Qq = {"pcmpgtd", "pcmpgtd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpgtd_Vdq_Wdq = {"pcmpgtd", "pcmpgtd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpgtq_Vdq_Wdq = {"pcmpgtq", "pcmpgtq", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpgtw_Pq_Qq = {"pcmpgtw", "pcmpgtw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpgtw_Vdq_Wdq = {"pcmpgtw", "pcmpgtw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpistri_Vdq_Wdq_Ib = {"pcmpistri", "pcmpistri", KV_OP(Vdq), KV_OP(Wdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pcmpistrm_Vdq_Wdq_Ib = {"pcmpistrm", "pcmpistrm", KV_OP(Vdq), KV_OP(Wdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pextrb_Ebd_Vdq_Ib = {"pextrb", "pextrb", KV_OP(Ebd), KV_OP(Vdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pextrd_Ed_Vdq_Ib = {"pextrd", "pextrd", KV_OP(Ed), KV_OP(Vdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pextrq_Eq_Vdq_Ib = {"pextrq", "pextrq", KV_OP(Eq), KV_OP(Vdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pextrw_Ewd_Vdq_Ib = {"pextrw", "pextrw", KV_OP(Ewd), KV_OP(Vdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pextrw_Gd_Nq_Ib = {"pextrw", "pextrw", KV_OP(Gd), KV_OP(Nq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pextrw_Gd_Udq_Ib = {"pextrw", "pextrw", KV_OP(Gd), KV_OP(Udq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pf2id_Pq_Qq = {"pf2id", "pf2id", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pf2iw_Pq_Qq = {"pf2iw", "pf2iw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfacc_Pq_Qq = {"pfacc", "pfacc", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfadd_Pq_Qq = {"pfadd", "pfadd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfcmpeq_Pq_Qq = {"pfcmpeq", "pfcmpeq", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfcmpge_Pq_Qq = {"pfcmpge", "pfcmpge", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfcmpgt_Pq_Qq = {"pfcmpgt", "pfcmpgt", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfmax_Pq_Qq = {"pfmax", "pfmax", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfmin_Pq_Qq = {"pfmin", "pfmin", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfmul_Pq_Qq = {"pfmul", "pfmul", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfnacc_Pq_Qq = {"pfnacc", "pfnacc", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfpnacc_Pq_Qq = {"pfpnacc", "pfpnacc", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfrcp_Pq_Qq = {"pfrcp", "pfrcp", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfrcpit1_Pq_Qq = {"pfrcpit1", "pfrcpit1", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfrcpit2_Pq_Qq = {"pfrcpit2", "pfrcpit2", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfrsqit1_Pq_Qq = {"pfrsqit1", "pfrsqit1", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfrsqrt_Pq_Qq = {"pfrsqrt", "pfrsqrt", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfsub_Pq_Qq = {"pfsub", "pfsub", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pfsubr_Pq_Qq = {"pfsubr", "pfsubr", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phaddd_Pq_Qq = {"phaddd", "phaddd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phaddd_Vdq_Wdq = {"phaddd", "phaddd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phaddsw_Pq_Qq = {"phaddsw", "phaddsw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phaddsw_Vdq_Wdq = {"phaddsw", "phaddsw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phaddw_Pq_Qq = {"phaddw", "phaddw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phaddw_Vdq_Wdq = {"phaddw", "phaddw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phminposuw_Vdq_Wdq = {"phminposuw", "phminposuw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phsubd_Pq_Qq = {"phsubd", "phsubd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phsubd_Vdq_Wdq = {"phsubd", "phsubd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phsubsw_Pq_Qq = {"phsubsw", "phsubsw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phsubsw_Vdq_Wdq = {"phsubsw", "phsubsw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phsubw_Pq_Qq = {"phsubw", "phsubw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_phsubw_Vdq_Wdq = {"phsubw", "phsubw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pi2fd_Pq_Qq = {"pi2fd", "pi2fd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pi2fw_Pq_Qq = {"pi2fw", "pi2fw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pinsrb_Vdq_Ed_Ib = {"pinsrb", "pinsrb", KV_OP(Vdq), KV_OP(Ed), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pinsrd_Vdq_Ed_Ib = {"pinsrd", "pinsrd", KV_OP(Vdq), KV_OP(Ed), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pinsrq_Vdq_Eq_Ib = {"pinsrq", "pinsrq", KV_OP(Vdq), KV_OP(Eq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pinsrw_Pq_Ew_Ib = {"pinsrw", "pinsrw", KV_OP(Pq), KV_OP(Ew), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pinsrw_Vdq_Ew_Ib = {"pinsrw", "pinsrw", KV_OP(Vdq), KV_OP(Ew), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmaddubsw_Pq_Qq = {"pmaddubsw", "pmaddubsw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmaddubsw_Vdq_Wdq = {"pmaddubsw", "pmaddubsw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmaddwd_Pq_Qq = {"pmaddwd", "pmaddwd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmaddwd_Vdq_Wdq = {"pmaddwd", "pmaddwd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmaxsb_Vdq_Wdq = {"pmaxsb", "pmaxsb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmaxsd_Vdq_Wdq = {"pmaxsd", "pmaxsd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmaxsw_Pq_Qq = {"pmaxsw", "pmaxsw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmaxsw_Vdq_Wdq = {"pmaxsw", "pmaxsw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmaxub_Pq_Qq = {"pmaxub", "pmaxub", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmaxub_Vdq_Wdq = {"pmaxub", "pmaxub", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmaxud_Vdq_Wdq = {"pmaxud", "pmaxud", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmaxuw_Vdq_Wdq = {"pmaxuw", "pmaxuw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pminsb_Vdq_Wdq = {"pminsb", "pminsb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pminsd_Vdq_Wdq = {"pminsd", "pminsd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pminsw_Pq_Qq = {"pminsw", "pminsw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pminsw_Vdq_Wdq = {"pminsw", "pminsw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pminub_Pq_Qq = {"pminub", "pminub", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pminub_Vdq_Wdq = {"pminub", "pminub", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pminud_Vdq_Wdq = {"pminud", "pminud", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pminuw_Vdq_Wdq = {"pminuw", "pminuw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovmskb_Gd_Nq = {"pmovmskb", "pmovmskb", KV_OP(Gd), KV_OP(Nq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovmskb_Gd_Udq = {"pmovmskb", "pmovmskb", KV_OP(Gd), KV_OP(Udq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovsxbd_Vdq_Wd = {"pmovsxbd", "pmovsxbd", KV_OP(Vdq), KV_OP(Wd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovsxbq_Vdq_Ww = {"pmovsxbq", "pmovsxbq", KV_OP(Vdq), KV_OP(Ww), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovsxbw_Vdq_Wq = {"pmovsxbw", "pmovsxbw", KV_OP(Vdq), KV_OP(Wq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovsxdq_Vdq_Wq = {"pmovsxdq", "pmovsxdq", KV_OP(Vdq), KV_OP(Wq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovsxwd_Vdq_Wq = {"pmovsxwd", "pmovsxwd", KV_OP(Vdq), KV_OP(Wq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovsxwq_Vdq_Wd = {"pmovsxwq", "pmovsxwq", KV_OP(Vdq), KV_OP(Wd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovzxbd_Vdq_Wd = {"pmovzxbd", "pmovzxbd", KV_OP(Vdq), KV_OP(Wd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovzxbq_Vdq_Ww = {"pmovzxbq", "pmovzxbq", KV_OP(Vdq), KV_OP(Ww), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovzxbw_Vdq_Wq = {"pmovzxbw", "pmovzxbw", KV_OP(Vdq), KV_OP(Wq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovzxdq_Vdq_Wq = {"pmovzxdq", "pmovzxdq", KV_OP(Vdq), KV_OP(Wq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovzxwd_Vdq_Wq = {"pmovzxwd", "pmovzxwd", KV_OP(Vdq), KV_OP(Wq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmovzxwq_Vdq_Wd = {"pmovzxwq", "pmovzxwq", KV_OP(Vdq), KV_OP(Wd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmuldq_Vdq_Wdq = {"pmuldq", "pmuldq", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmulhrsw_Pq_Qq = {"pmulhrsw", "pmulhrsw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmulhrsw_Vdq_Wdq = {"pmulhrsw", "pmulhrsw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmulhrw_Pq_Qq = {"pmulhrw", "pmulhrw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmulhuw_Pq_Qq = {"pmulhuw", "pmulhuw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmulhuw_Vdq_Wdq = {"pmulhuw", "pmulhuw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmulhw_Pq_Qq = {"pmulhw", "pmulhw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmulhw_Vdq_Wdq = {"pmulhw", "pmulhw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmulld_Vdq_Wdq = {"pmulld", "pmulld", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmullw_Pq_Qq = {"pmullw", "pmullw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmullw_Vdq_Wdq = {"pmullw", "pmullw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmuludq_Pq_Qq = {"pmuludq", "pmuludq", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pmuludq_Vdq_Wdq = {"pmuludq", "pmuludq", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popal = {"popad", "popal", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popaw = {"popa", "popaw", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popcnt_Gd_Ed = {"popcnt", "popcnt", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popcnt_Gq_Eq = {"popcnt", "popcnt", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popcnt_Gw_Ew = {"popcnt", "popcnt", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popfl = {"popfd", "popfl", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popfq = {"popfq", "popfq", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popfw = {"popf", "popfw", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popl_DS = {"pop", "popl", KV_OP(DS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popl_ERX = {"pop", "popl", KV_OP(ERX), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popl_ES = {"pop", "popl", KV_OP(ES), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popl_Ed = {"pop", "popl", KV_OP(Ed), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popl_FS = {"pop", "popl", KV_OP(FS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popl_GS = {"pop", "popl", KV_OP(GS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popl_SS = {"pop", "popl", KV_OP(SS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popq_Eq = {"pop", "popq", KV_OP(Eq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popq_FS = {"pop", "popq", KV_OP(FS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popq_GS = {"pop", "popq", KV_OP(GS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popq_RRX = {"pop", "popq", KV_OP(RRX), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popw_DS = {"pop", "popw", KV_OP(DS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popw_ES = {"pop", "popw", KV_OP(ES), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popw_Ew = {"pop", "popw", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popw_FS = {"pop", "popw", KV_OP(FS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popw_GS = {"pop", "popw", KV_OP(GS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popw_RX = {"pop", "popw", KV_OP(RX), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_popw_SS = {"pop", "popw", KV_OP(SS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_por_Pq_Qq = {"por", "por", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_por_Vdq_Wdq = {"por", "por", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefetch = {"prefetch", "prefetch", KV_OP(Mb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefetch_hint = {"prefetchhint", "prefetchhint", KV_OP(Mb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefetchnta = {"prefetchnta", "prefetchnta", KV_OP(Mb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefetcht0 = {"prefetcht0", "prefetcht0", KV_OP(Mb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefetcht1 = {"prefetcht1", "prefetcht1", KV_OP(Mb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefetcht2 = {"prefetcht2", "prefetcht2", KV_OP(Mb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefix_asize = {"addrsize", "addr32", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefix_cs = {"cs", "cs", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefix_ds = {"ds", "ds", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefix_es = {"es", "es", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefix_fs = {"fs", "fs", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefix_gs = {"gs", "gs", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefix_lock = {"lock", "lock", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefix_osize = {"opsize", "data16", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefix_rep = {"rep", "rep", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefix_repne = {"repne", "repne", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefix_rex = {"rex", "rex", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_prefix_ss = {"ss", "ss", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psadbw_Pq_Qq = {"psadbw", "psadbw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psadbw_Vdq_Wdq = {"psadbw", "psadbw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pshufb_Pq_Qq = {"pshufb", "pshufb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pshufb_Vdq_Wdq = {"pshufb", "pshufb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pshufd_Vdq_Wdq_Ib = {"pshufd", "pshufd", KV_OP(Vdq), KV_OP(Wdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pshufhw_Vdq_Wdq_Ib = {"pshufhw", "pshufhw", KV_OP(Vdq), KV_OP(Wdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pshuflw_Vdq_Wdq_Ib = {"pshuflw", "pshuflw", KV_OP(Vdq), KV_OP(Wdq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pshufw_Pq_Qq_Ib = {"pshufw", "pshufw", KV_OP(Pq), KV_OP(Qq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psignb_Pq_Qq = {"psignb", "psignb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psignb_Vdq_Wdq = {"psignb", "psignb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psignd_Pq_Qq = {"psignd", "psignd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psignd_Vdq_Wdq = {"psignd", "psignd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psignw_Pq_Qq = {"psignw", "psignw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psignw_Vdq_Wdq = {"psignw", "psignw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pslld_Nq_Ib = {"pslld", "pslld", KV_OP(Nq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pslld_Pq_Qq = {"pslld", "pslld", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pslld_Udq_Ib = {"pslld", "pslld", KV_OP(Udq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pslld_Vdq_Wdq = {"pslld", "pslld", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pslldq_Udq_Ib = {"pslldq", "pslldq", KV_OP(Udq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psllq_Nq_Ib = {"psllq", "psllq", KV_OP(Nq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psllq_Pq_Qq = {"psllq", "psllq", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psllq_Udq_Ib = {"psllq", "psllq", KV_OP(Udq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psllq_Vdq_Wdq = {"psllq", "psllq", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psllw_Nq_Ib = {"psllw", "psllw", KV_OP(Nq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psllw_Pq_Qq = {"psllw", "psllw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psllw_Udq_Ib = {"psllw", "psllw", KV_OP(Udq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psllw_Vdq_Wdq = {"psllw", "psllw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrad_Nq_Ib = {"psrad", "psrad", KV_OP(Nq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrad_Pq_Qq = {"psrad", "psrad", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrad_Udq_Ib = {"psrad", "psrad", KV_OP(Udq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrad_Vdq_Wdq = {"psrad", "psrad", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psraw_Nq_Ib = {"psraw", "psraw", KV_OP(Nq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psraw_Pq_Qq = {"psraw", "psraw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psraw_Udq_Ib = {"psraw", "psraw", KV_OP(Udq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psraw_Vdq_Wdq = {"psraw", "psraw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrld_Nq_Ib = {"psrld", "psrld", KV_OP(Nq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrld_Pq_Qq = {"psrld", "psrld", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrld_Udq_Ib = {"psrld", "psrld", KV_OP(Udq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrld_Vdq_Wdq = {"psrld", "psrld", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrldq_Udq_Ib = {"psrldq", "psrldq", KV_OP(Udq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrlq_Nq_Ib = {"psrlq", "psrlq", KV_OP(Nq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrlq_Pq_Qq = {"psrlq", "psrlq", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrlq_Udq_Ib = {"psrlq", "psrlq", KV_OP(Udq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrlq_Vdq_Wdq = {"psrlq", "psrlq", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrlw_Nq_Ib = {"psrlw", "psrlw", KV_OP(Nq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrlw_Pq_Qq = {"psrlw", "psrlw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrlw_Udq_Ib = {"psrlw", "psrlw", KV_OP(Udq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psrlw_Vdq_Wdq = {"psrlw", "psrlw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubb_Pq_Qq = {"psubb", "psubb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubb_Vdq_Wdq = {"psubb", "psubb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubd_Pq_Qq = {"psubd", "psubd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubd_Vdq_Wdq = {"psubd", "psubd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubq_Pq_Qq = {"psubq", "psubq", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubq_Vdq_Wdq = {"psubq", "psubq", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubsb_Pq_Qq = {"psubsb", "psubsb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubsb_Vdq_Wdq = {"psubsb", "psubsb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubsw_Pq_Qq = {"psubsw", "psubsw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubsw_Vdq_Wdq = {"psubsw", "psubsw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubusb_Pq_Qq = {"psubusb", "psubusb", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubusb_Vdq_Wdq = {"psubusb", "psubusb", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubusw_Pq_Qq = {"psubusw", "psubusw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubusw_Vdq_Wdq = {"psubusw", "psubusw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubw_Pq_Qq = {"psubw", "psubw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_psubw_Vdq_Wdq = {"psubw", "psubw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pswapd_Pq_Qq = {"pswapd", "pswapd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ptest_Vdq_Wdq = {"ptest", "ptest", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpckhbw_Pq_Qq = {"punpckhbw", "punpckhbw", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpckhbw_Vdq_Wdq = {"punpckhbw", "punpckhbw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpckhdq_Pq_Qq = {"punpckhdq", "punpckhdq", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpckhdq_Vdq_Wdq = {"punpckhdq", "punpckhdq", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpckhqdq_Vdq_Wdq = {"punpckhqdq", "punpckhqdq", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpckhwd_Pq_Qq = {"punpckhwd", "punpckhwd", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpckhwd_Vdq_Wdq = {"punpckhwd", "punpckhwd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpcklbw_Pq_Qd = {"punpcklbw", "punpcklbw", KV_OP(Pq), KV_OP(Qd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpcklbw_Vdq_Wdq = {"punpcklbw", "punpcklbw", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpckldq_Pq_Qd = {"punpckldq", "punpckldq", KV_OP(Pq), KV_OP(Qd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpckldq_Vdq_Wdq = {"punpckldq", "punpckldq", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpcklqdq_Vdq_Wdq = {"punpcklqdq", "punpcklqdq", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpcklwd_Pq_Qd = {"punpcklwd", "punpcklwd", KV_OP(Pq), KV_OP(Qd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_punpcklwd_Vdq_Wdq = {"punpcklwd", "punpcklwd", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushal = {"pushad", "pushal", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushaw = {"pusha", "pushaw", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushfl = {"pushfd", "pushfl", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushfq = {"pushfq", "pushfq", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushfw = {"pushf", "pushfw", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushl_CS = {"push", "pushl", KV_OP(CS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushl_DS = {"push", "pushl", KV_OP(DS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushl_ERX = {"push", "pushl", KV_OP(ERX), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushl_ES = {"push", "pushl", KV_OP(ES), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushl_Ed = {"push", "pushl", KV_OP(Ed), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushl_FS = {"push", "pushl", KV_OP(FS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushl_GS = {"push", "pushl", KV_OP(GS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushl_Id = {"push", "pushl", KV_OP(Id), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushl_SS = {"push", "pushl", KV_OP(SS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushl_sIb = {"push", "pushl", KV_OP(sIbd), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushq_Eq = {"push", "pushq", KV_OP(Eq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushq_FS = {"push", "pushq", KV_OP(FS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushq_GS = {"push", "pushq", KV_OP(GS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushq_RRX = {"push", "pushq", KV_OP(RRX), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushq_sIb = {"push", "pushq", KV_OP(sIbq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushq_sId = {"push", "pushq", KV_OP(sIdq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushw_CS = {"push", "pushw", KV_OP(CS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushw_DS = {"push", "pushw", KV_OP(DS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushw_ES = {"push", "pushw", KV_OP(ES), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushw_Ew = {"push", "pushw", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushw_FS = {"push", "pushw", KV_OP(FS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushw_GS = {"push", "pushw", KV_OP(GS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushw_Iw = {"push", "pushw", KV_OP(Iw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushw_RX = {"push", "pushw", KV_OP(RX), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushw_SS = {"push", "pushw", KV_OP(SS), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pushw_sIb = {"push", "pushw", KV_OP(sIbw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pxor_Pq_Qq = {"pxor", "pxor", KV_OP(Pq), KV_OP(Qq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_pxor_Vdq_Wdq = {"pxor", "pxor", KV_OP(Vdq), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rclb_Eb_CL = {"rcl", "rclb", KV_OP(Eb), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rclb_Eb_I1 = {"rcl", "rclb", KV_OP(Eb), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rclb_Eb_Ib = {"rcl", "rclb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcll_Ed_CL = {"rcl", "rcll", KV_OP(Ed), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcll_Ed_I1 = {"rcl", "rcll", KV_OP(Ed), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcll_Ed_Ib = {"rcl", "rcll", KV_OP(Ed), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rclq_Eq_CL = {"rcl", "rclq", KV_OP(Eq), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rclq_Eq_I1 = {"rcl", "rclq", KV_OP(Eq), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rclq_Eq_Ib = {"rcl", "rclq", KV_OP(Eq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rclw_Ew_CL = {"rcl", "rclw", KV_OP(Ew), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rclw_Ew_I1 = {"rcl", "rclw", KV_OP(Ew), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rclw_Ew_Ib = {"rcl", "rclw", KV_OP(Ew), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcpps_Vps_Wps = {"rcpps", "rcpps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcpss_Vss_Wss = {"rcpss", "rcpss", KV_OP(Vss), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcrb_Eb_CL = {"rcr", "rcrb", KV_OP(Eb), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcrb_Eb_I1 = {"rcr", "rcrb", KV_OP(Eb), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcrb_Eb_Ib = {"rcr", "rcrb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcrl_Ed_CL = {"rcr", "rcrl", KV_OP(Ed), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcrl_Ed_I1 = {"rcr", "rcrl", KV_OP(Ed), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcrl_Ed_Ib = {"rcr", "rcrl", KV_OP(Ed), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcrq_Eq_CL = {"rcr", "rcrq", KV_OP(Eq), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcrq_Eq_I1 = {"rcr", "rcrq", KV_OP(Eq), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcrq_Eq_Ib = {"rcr", "rcrq", KV_OP(Eq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcrw_Ew_CL = {"rcr", "rcrw", KV_OP(Ew), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcrw_Ew_I1 = {"rcr", "rcrw", KV_OP(Ew), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rcrw_Ew_Ib = {"rcr", "rcrw", KV_OP(Ew), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rdfsbase_Ry = {"rdfsbase", "rdfsbase", KV_OP(Ry), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rdgsbase_Ry = {"rdgsbase", "rdgsbase", KV_OP(Ry), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rdmsr = {"rdmsr", "rdmsr", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rdpmc = {"rdpmc", "rdpmc", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rdtsc = {"rdtsc", "rdtsc", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rdtscp = {"rdtscp", "rdtscp", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ret = {"ret", "ret", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ret_Iw = {"ret", "ret", KV_OP(Iw), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rolb_Eb_CL = {"rol", "rolb", KV_OP(Eb), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rolb_Eb_I1 = {"rol", "rolb", KV_OP(Eb), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rolb_Eb_Ib = {"rol", "rolb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_roll_Ed_CL = {"rol", "roll", KV_OP(Ed), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_roll_Ed_I1 = {"rol", "roll", KV_OP(Ed), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_roll_Ed_Ib = {"rol", "roll", KV_OP(Ed), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rolq_Eq_CL = {"rol", "rolq", KV_OP(Eq), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rolq_Eq_I1 = {"rol", "rolq", KV_OP(Eq), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rolq_Eq_Ib = {"rol", "rolq", KV_OP(Eq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rolw_Ew_CL = {"rol", "rolw", KV_OP(Ew), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rolw_Ew_I1 = {"rol", "rolw", KV_OP(Ew), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rolw_Ew_Ib = {"rol", "rolw", KV_OP(Ew), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rorb_Eb_CL = {"ror", "rorb", KV_OP(Eb), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rorb_Eb_I1 = {"ror", "rorb", KV_OP(Eb), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rorb_Eb_Ib = {"ror", "rorb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rorl_Ed_CL = {"ror", "rorl", KV_OP(Ed), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rorl_Ed_I1 = {"ror", "rorl", KV_OP(Ed), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rorl_Ed_Ib = {"ror", "rorl", KV_OP(Ed), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rorq_Eq_CL = {"ror", "rorq", KV_OP(Eq), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rorq_Eq_I1 = {"ror", "rorq", KV_OP(Eq), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rorq_Eq_Ib = {"ror", "rorq", KV_OP(Eq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rorw_Ew_CL = {"ror", "rorw", KV_OP(Ew), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rorw_Ew_I1 = {"ror", "rorw", KV_OP(Ew), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rorw_Ew_Ib = {"ror", "rorw", KV_OP(Ew), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_roundpd_Vpd_Wpd_Ib = {"roundpd", "roundpd", KV_OP(Vpd), KV_OP(Wpd), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_roundps_Vps_Wps_Ib = {"roundps", "roundps", KV_OP(Vps), KV_OP(Wps), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_roundsd_Vsd_Wsd_Ib = {"roundsd", "roundsd", KV_OP(Vsd), KV_OP(Wsd), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_roundss_Vss_Wss_Ib = {"roundss", "roundss", KV_OP(Vss), KV_OP(Wss), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rsm = {"rsm", "rsm", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rsqrtps_Vps_Wps = {"rsqrtps", "rsqrtps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_rsqrtss_Vss_Wss = {"rsqrtss", "rsqrtss", KV_OP(Vss), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sahf = {"sahf", "sahf", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_salc = {"salc", "salc", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sarb_Eb_CL = {"sar", "sarb", KV_OP(Eb), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sarb_Eb_I1 = {"sar", "sarb", KV_OP(Eb), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sarb_Eb_Ib = {"sar", "sarb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sarl_Ed_CL = {"sar", "sarl", KV_OP(Ed), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sarl_Ed_I1 = {"sar", "sarl", KV_OP(Ed), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sarl_Ed_Ib = {"sar", "sarl", KV_OP(Ed), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sarq_Eq_CL = {"sar", "sarq", KV_OP(Eq), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sarq_Eq_I1 = {"sar", "sarq", KV_OP(Eq), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sarq_Eq_Ib = {"sar", "sarq", KV_OP(Eq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sarw_Ew_CL = {"sar", "sarw", KV_OP(Ew), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sarw_Ew_I1 = {"sar", "sarw", KV_OP(Ew), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sarw_Ew_Ib = {"sar", "sarw", KV_OP(Ew), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbb_AL_Ib = {"sbb", "sbbb", KV_OP(AL_Reg), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbb_Eb_Gb = {"sbb", "sbbb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbb_Eb_Ib = {"sbb", "sbbb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbb_Gb_Eb = {"sbb", "sbbb", KV_OP(Gb), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbl_EAX_Id = {"sbb", "sbbl", KV_OP(EAX_Reg), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbl_Ed_Gd = {"sbb", "sbbl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbl_Ed_Id = {"sbb", "sbbl", KV_OP(Ed), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbl_Ed_sIb = {"sbb", "sbbl", KV_OP(Ed), KV_OP(sIbd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbl_Gd_Ed = {"sbb", "sbbl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbq_Eq_Gq = {"sbb", "sbbq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbq_Eq_sIb = {"sbb", "sbbq", KV_OP(Eq), KV_OP(sIbq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbq_Eq_sId = {"sbb", "sbbq", KV_OP(Eq), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbq_Gq_Eq = {"sbb", "sbbq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbq_RAX_sId = {"sbb", "sbbq", KV_OP(RAX_Reg), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbw_AX_Iw = {"sbb", "sbbw", KV_OP(AX_Reg), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbw_Ew_Gw = {"sbb", "sbbw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbw_Ew_Iw = {"sbb", "sbbw", KV_OP(Ew), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbw_Ew_sIb = {"sbb", "sbbw", KV_OP(Ew), KV_OP(sIbw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sbbw_Gw_Ew = {"sbb", "sbbw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_scasb_Yb_AL = {"scas", "scasb", KV_OP(Yb), KV_OP(AL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_scasl_Yd_EAX = {"scas", "scasl", KV_OP(Yd), KV_OP(EAX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_scasq_Yq_RAX = {"scas", "scasq", KV_OP(Yq), KV_OP(RAX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_scasw_Yw_AX = {"scas", "scasw", KV_OP(Yw), KV_OP(AX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setb_Eb = {"setb", "setb", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setbe_Eb = {"setbe", "setbe", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setl_Eb = {"setl", "setl", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setle_Eb = {"setle", "setle", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setnb_Eb = {"setnb", "setnb", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setnbe_Eb = {"setnbe", "setnbe", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setnl_Eb = {"setnl", "setnl", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setnle_Eb = {"setnle", "setnle", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setno_Eb = {"setno", "setno", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setnp_Eb = {"setnp", "setnp", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setns_Eb = {"setns", "setns", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setnz_Eb = {"setnz", "setnz", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_seto_Eb = {"seto", "seto", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setp_Eb = {"setp", "setp", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sets_Eb = {"sets", "sets", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_setz_Eb = {"setz", "setz", KV_OP(Eb), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sfence = {"sfence", "sfence", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sgdt = {"sgdt", "sgdt", KV_OP(Ms), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shlb_Eb_CL = {"shl", "shlb", KV_OP(Eb), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shlb_Eb_I1 = {"shl", "shlb", KV_OP(Eb), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shlb_Eb_Ib = {"shl", "shlb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shldl_Ed_Gd_CL = {"shld", "shldl", KV_OP(Ed), KV_OP(Gd), KV_OP(CL_Reg), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shldl_Ed_Gd_Ib = {"shld", "shldl", KV_OP(Ed), KV_OP(Gd), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shldq_Eq_Gq_CL = {"shld", "shldq", KV_OP(Eq), KV_OP(Gq), KV_OP(CL_Reg), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shldq_Eq_Gq_Ib = {"shld", "shldq", KV_OP(Eq), KV_OP(Gq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shldw_Ew_Gw_CL = {"shld", "shldw", KV_OP(Ew), KV_OP(Gw), KV_OP(CL_Reg), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shldw_Ew_Gw_Ib = {"shld", "shldw", KV_OP(Ew), KV_OP(Gw), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shll_Ed_CL = {"shl", "shll", KV_OP(Ed), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shll_Ed_I1 = {"shl", "shll", KV_OP(Ed), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shll_Ed_Ib = {"shl", "shll", KV_OP(Ed), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shlq_Eq_CL = {"shl", "shlq", KV_OP(Eq), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shlq_Eq_I1 = {"shl", "shlq", KV_OP(Eq), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shlq_Eq_Ib = {"shl", "shlq", KV_OP(Eq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shlw_Ew_CL = {"shl", "shlw", KV_OP(Ew), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shlw_Ew_I1 = {"shl", "shlw", KV_OP(Ew), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shlw_Ew_Ib = {"shl", "shlw", KV_OP(Ew), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrb_Eb_CL = {"shr", "shrb", KV_OP(Eb), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrb_Eb_I1 = {"shr", "shrb", KV_OP(Eb), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrb_Eb_Ib = {"shr", "shrb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrdl_Ed_Gd_CL = {"shrd", "shrdl", KV_OP(Ed), KV_OP(Gd), KV_OP(CL_Reg), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrdl_Ed_Gd_Ib = {"shrd", "shrdl", KV_OP(Ed), KV_OP(Gd), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrdq_Eq_Gq_CL = {"shrd", "shrdq", KV_OP(Eq), KV_OP(Gq), KV_OP(CL_Reg), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrdq_Eq_Gq_Ib = {"shrd", "shrdq", KV_OP(Eq), KV_OP(Gq), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrdw_Ew_Gw_CL = {"shrd", "shrdw", KV_OP(Ew), KV_OP(Gw), KV_OP(CL_Reg), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrdw_Ew_Gw_Ib = {"shrd", "shrdw", KV_OP(Ew), KV_OP(Gw), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrl_Ed_CL = {"shr", "shrl", KV_OP(Ed), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrl_Ed_I1 = {"shr", "shrl", KV_OP(Ed), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrl_Ed_Ib = {"shr", "shrl", KV_OP(Ed), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrq_Eq_CL = {"shr", "shrq", KV_OP(Eq), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrq_Eq_I1 = {"shr", "shrq", KV_OP(Eq), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrq_Eq_Ib = {"shr", "shrq", KV_OP(Eq), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrw_Ew_CL = {"shr", "shrw", KV_OP(Ew), KV_OP(CL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrw_Ew_I1 = {"shr", "shrw", KV_OP(Ew), KV_OP(I1), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shrw_Ew_Ib = {"shr", "shrw", KV_OP(Ew), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shufpd_Vpd_Wpd_Ib = {"shufpd", "shufpd", KV_OP(Vpd), KV_OP(Wpd), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_shufps_Vps_Wps_Ib = {"shufps", "shufps", KV_OP(Vps), KV_OP(Wps), KV_OP(Ib), nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sidt = {"sidt", "sidt", KV_OP(Ms), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sldt = {"sldt", "sldt", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_smsw_Ew = {"smsw", "smsw", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sqrtpd_Vpd_Wpd = {"sqrtpd", "sqrtpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sqrtps_Vps_Wps = {"sqrtps", "sqrtps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sqrtsd_Vsd_Wsd = {"sqrtsd", "sqrtsd", KV_OP(Vsd), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sqrtss_Vss_Wss = {"sqrtss", "sqrtss", KV_OP(Vss), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_stc = {"stc", "stc", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_std = {"std", "std", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sti = {"sti", "sti", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_stmxcsr = {"stmxcsr", "stmxcsr", KV_OP(Md), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_stosb_Yb_AL = {"stos", "stosb", KV_OP(Yb), KV_OP(AL_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_stosl_Yd_EAX = {"stos", "stosl", KV_OP(Yd), KV_OP(EAX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_stosq_Yq_RAX = {"stos", "stosq", KV_OP(Yq), KV_OP(RAX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_stosw_Yw_AX = {"stos", "stosw", KV_OP(Yw), KV_OP(AX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_str = {"str", "str", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subb_AL_Ib = {"sub", "subb", KV_OP(AL_Reg), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subb_Eb_Gb = {"sub", "subb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subb_Eb_Ib = {"sub", "subb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subb_Gb_Eb = {"sub", "subb", KV_OP(Gb), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subl_EAX_Id = {"sub", "subl", KV_OP(EAX_Reg), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subl_Ed_Gd = {"sub", "subl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subl_Ed_Id = {"sub", "subl", KV_OP(Ed), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subl_Ed_sIb = {"sub", "subl", KV_OP(Ed), KV_OP(sIbd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subl_Gd_Ed = {"sub", "subl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subpd_Vpd_Wpd = {"subpd", "subpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subps_Vps_Wps = {"subps", "subps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subq_Eq_Gq = {"sub", "subq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subq_Eq_sIb = {"sub", "subq", KV_OP(Eq), KV_OP(sIbq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subq_Eq_sId = {"sub", "subq", KV_OP(Eq), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subq_Gq_Eq = {"sub", "subq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subq_RAX_sId = {"sub", "subq", KV_OP(RAX_Reg), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subsd_Vsd_Wsd = {"subsd", "subsd", KV_OP(Vsd), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subss_Vss_Wss = {"subss", "subss", KV_OP(Vss), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subw_AX_Iw = {"sub", "subw", KV_OP(AX_Reg), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subw_Ew_Gw = {"sub", "subw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subw_Ew_Iw = {"sub", "subw", KV_OP(Ew), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subw_Ew_sIb = {"sub", "subw", KV_OP(Ew), KV_OP(sIbw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_subw_Gw_Ew = {"sub", "subw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_swapgs = {"swapgs", "swapgs", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_syscall = {"syscall", "syscall", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sysenter = {"sysenter", "sysenter", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sysexit = {"sysexit", "sysexit", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_sysret = {"sysret", "sysret", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_testb_AL_Ib = {"test", "testb", KV_OP(AL_Reg), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_testb_Eb_Gb = {"test", "testb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_testb_Eb_Ib = {"test", "testb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_testl_EAX_Id = {"test", "testl", KV_OP(EAX_Reg), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_testl_Ed_Gd = {"test", "testl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_testl_Ed_Id = {"test", "testl", KV_OP(Ed), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_testq_Eq_Gq = {"test", "testq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_testq_Eq_sId = {"test", "testq", KV_OP(Eq), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_testq_RAX_sId = {"test", "testq", KV_OP(RAX_Reg), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_testw_AX_Iw = {"test", "testw", KV_OP(AX_Reg), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_testw_Ew_Gw = {"test", "testw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_testw_Ew_Iw = {"test", "testw", KV_OP(Ew), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ucomisd_Vsd_Wsd = {"ucomisd", "ucomisd", KV_OP(Vsd), KV_OP(Wsd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ucomiss_Vss_Wss = {"ucomiss", "ucomiss", KV_OP(Vss), KV_OP(Wss), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ud2a = {"ud2", "ud2a", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_ud2b = {"ud1", "ud2b", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_unpckhpd_Vpd_Wdq = {"unpckhpd", "unpckhpd", KV_OP(Vpd), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_unpckhps_Vps_Wdq = {"unpckhps", "unpckhps", KV_OP(Vps), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_unpcklpd_Vpd_Wdq = {"unpcklpd", "unpcklpd", KV_OP(Vpd), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_unpcklps_Vps_Wdq = {"unpcklps", "unpcklps", KV_OP(Vps), KV_OP(Wdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_verr = {"verr", "verr", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_verw = {"verw", "verw", KV_OP(Ew), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_vmcall = {"vmcall", "vmcall", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_vmclear_Mq = {"vmclear", "vmclear", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_vmlaunch = {"vmlaunch", "vmlaunch", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_vmptrld_Mq = {"vmptrld", "vmptrld", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_vmptrst_Mq = {"vmptrst", "vmptrst", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_vmread_Ed_Gd = {"vmread", "vmread", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_vmread_Eq_Gq = {"vmread", "vmread", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_vmresume = {"vmresume", "vmresume", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_vmwrite_Gd_Ed = {"vmwrite", "vmwrite", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_vmwrite_Gq_Eq = {"vmwrite", "vmwrite", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_vmxoff = {"vmxoff", "vmxoff", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_vmxon_Mq = {"vmxon", "vmxon", KV_OP(Mq), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_wbinvd = {"wbinvd", "wbinvd", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_wrfsbase_Ry = {"wrfsbase", "wrfsbase", KV_OP(Ry), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_wrgsbase_Ry = {"wrgsbase", "wrgsbase", KV_OP(Ry), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_wrmsr = {"wrmsr", "wrmsr", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xaddb_Eb_Gb = {"xadd", "xaddb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xaddl_Ed_Gd = {"xadd", "xaddl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xaddq_Eq_Gq = {"xadd", "xaddq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xaddw_Ew_Gw = {"xadd", "xaddw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xchgb_Eb_Gb = {"xchg", "xchgb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xchgl_ERX_EAX = {"xchg", "xchgl", KV_OP(ERX), KV_OP(EAX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xchgl_Ed_Gd = {"xchg", "xchgl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xchgq_Eq_Gq = {"xchg", "xchgq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xchgq_RRX_RAX = {"xchg", "xchgq", KV_OP(RRX), KV_OP(RAX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xchgw_Ew_Gw = {"xchg", "xchgw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xchgw_RX_AX = {"xchg", "xchgw", KV_OP(RX), KV_OP(AX_Reg), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xgetbv = {"xgetbv", "xgetbv", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xlat = {"xlat", "xlat", nullptr, nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorb_AL_Ib = {"xor", "xorb", KV_OP(AL_Reg), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorb_Eb_Gb = {"xor", "xorb", KV_OP(Eb), KV_OP(Gb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorb_Eb_Ib = {"xor", "xorb", KV_OP(Eb), KV_OP(Ib), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorb_Gb_Eb = {"xor", "xorb", KV_OP(Gb), KV_OP(Eb), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorl_EAX_Id = {"xor", "xorl", KV_OP(EAX_Reg), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorl_Ed_Gd = {"xor", "xorl", KV_OP(Ed), KV_OP(Gd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorl_Ed_Id = {"xor", "xorl", KV_OP(Ed), KV_OP(Id), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorl_Ed_sIb = {"xor", "xorl", KV_OP(Ed), KV_OP(sIbd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorl_Gd_Ed = {"xor", "xorl", KV_OP(Gd), KV_OP(Ed), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorpd_Vpd_Wpd = {"xorpd", "xorpd", KV_OP(Vpd), KV_OP(Wpd), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorps_Vps_Wps = {"xorps", "xorps", KV_OP(Vps), KV_OP(Wps), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorq_Eq_Gq = {"xor", "xorq", KV_OP(Eq), KV_OP(Gq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorq_Eq_sIb = {"xor", "xorq", KV_OP(Eq), KV_OP(sIbq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorq_Eq_sId = {"xor", "xorq", KV_OP(Eq), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorq_Gq_Eq = {"xor", "xorq", KV_OP(Gq), KV_OP(Eq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorq_RAX_sId = {"xor", "xorq", KV_OP(RAX_Reg), KV_OP(sIdq), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorw_AX_Iw = {"xor", "xorw", KV_OP(AX_Reg), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorw_Ew_Gw = {"xor", "xorw", KV_OP(Ew), KV_OP(Gw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorw_Ew_Iw = {"xor", "xorw", KV_OP(Ew), KV_OP(Iw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorw_Ew_sIb = {"xor", "xorw", KV_OP(Ew), KV_OP(sIbw), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xorw_Gw_Ew = {"xor", "xorw", KV_OP(Gw), KV_OP(Ew), nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xrstor = {"xrstor", "xrstor", KV_OP(Mx), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xsave = {"xsave", "xsave", KV_OP(Mx), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xsaveopt = {"xsaveopt", "xsaveopt", KV_OP(Mx), nullptr, nullptr, nullptr, 0};
extern const KvDisasmOpcodeInfo_t Ia_xsetbv = {"xsetbv", "xsetbv", nullptr, nullptr, nullptr, nullptr, 0};

// Groups by ModRM.reg, ModRM.rm and mod, and the x87 memory forms.
static const KvDisasmOpcodeTable_t KvDisasmFPGroupD8[8] = {
  {KV_DISASM_FINAL, &Ia_fadds_Md}, {KV_DISASM_FINAL, &Ia_fmuls_Md}, {KV_DISASM_FINAL, &Ia_fcoms_Md}, {KV_DISASM_FINAL, &Ia_fcomps_Md},
  {KV_DISASM_FINAL, &Ia_fsubs_Md}, {KV_DISASM_FINAL, &Ia_fsubrs_Md}, {KV_DISASM_FINAL, &Ia_fdivs_Md}, {KV_DISASM_FINAL, &Ia_fdivrs_Md},
};
static const KvDisasmOpcodeTable_t KvDisasmFPGroupD9[8] = {
  {KV_DISASM_FINAL, &Ia_flds_Md}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_fsts_Md}, {KV_DISASM_FINAL, &Ia_fstps_Md},
  {KV_DISASM_FINAL, &Ia_fldenv}, {KV_DISASM_FINAL, &Ia_fldcw}, {KV_DISASM_FINAL, &Ia_fnstenv}, {KV_DISASM_FINAL, &Ia_fnstcw},
};
static const KvDisasmOpcodeTable_t KvDisasmFPGroupDA[8] = {
  {KV_DISASM_FINAL, &Ia_fiaddl_Md}, {KV_DISASM_FINAL, &Ia_fimull_Md}, {KV_DISASM_FINAL, &Ia_ficoml_Md}, {KV_DISASM_FINAL, &Ia_ficompl_Md},
  {KV_DISASM_FINAL, &Ia_fisubl_Md}, {KV_DISASM_FINAL, &Ia_fisubrl_Md}, {KV_DISASM_FINAL, &Ia_fidivl_Md}, {KV_DISASM_FINAL, &Ia_fidivrl_Md},
};
static const KvDisasmOpcodeTable_t KvDisasmFPGroupDB[8] = {
  {KV_DISASM_FINAL, &Ia_fildl_Md}, {KV_DISASM_FINAL, &Ia_fisttpl_Md}, {KV_DISASM_FINAL, &Ia_fistl_Md}, {KV_DISASM_FINAL, &Ia_fistpl_Md},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_fldt_Mt}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_fstpt_Mt},
};
static const KvDisasmOpcodeTable_t KvDisasmFPGroupDC[8] = {
  {KV_DISASM_FINAL, &Ia_faddl_Mq}, {KV_DISASM_FINAL, &Ia_fmull_Mq}, {KV_DISASM_FINAL, &Ia_fcoml_Mq}, {KV_DISASM_FINAL, &Ia_fcompl_Mq},
  {KV_DISASM_FINAL, &Ia_fsubl_Mq}, {KV_DISASM_FINAL, &Ia_fsubrl_Mq}, {KV_DISASM_FINAL, &Ia_fdivl_Mq}, {KV_DISASM_FINAL, &Ia_fdivrl_Mq},
};
static const KvDisasmOpcodeTable_t KvDisasmFPGroupDD[8] = {
  {KV_DISASM_FINAL, &Ia_fldl_Mq}, {KV_DISASM_FINAL, &Ia_fisttpq_Mq}, {KV_DISASM_FINAL, &Ia_fstl_Mq}, {KV_DISASM_FINAL, &Ia_fstpl_Mq},
  {KV_DISASM_FINAL, &Ia_frstor}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_fnsave}, {KV_DISASM_FINAL, &Ia_fnstsw},
};
static const KvDisasmOpcodeTable_t KvDisasmFPGroupDE[8] = {
  {KV_DISASM_FINAL, &Ia_fiadds_Mw}, {KV_DISASM_FINAL, &Ia_fimuls_Mw}, {KV_DISASM_FINAL, &Ia_ficoms_Mw}, {KV_DISASM_FINAL, &Ia_ficomps_Mw},
  {KV_DISASM_FINAL, &Ia_fisubs_Mw}, {KV_DISASM_FINAL, &Ia_fisubrs_Mw}, {KV_DISASM_FINAL, &Ia_fidivs_Mw}, {KV_DISASM_FINAL, &Ia_fidivrs_Mw},
};
static const KvDisasmOpcodeTable_t KvDisasmFPGroupDF[8] = {
  {KV_DISASM_FINAL, &Ia_filds_Mw}, {KV_DISASM_FINAL, &Ia_fisttps_Mw}, {KV_DISASM_FINAL, &Ia_fists_Mw}, {KV_DISASM_FINAL, &Ia_fistps_Mw},
  {KV_DISASM_FINAL, &Ia_fbldt_Mt}, {KV_DISASM_FINAL, &Ia_fildq_Mq}, {KV_DISASM_FINAL, &Ia_fbstpt_Mt}, {KV_DISASM_FINAL, &Ia_fistpq_Mq},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupRmG7VMX[8] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_vmcall}, {KV_DISASM_FINAL, &Ia_vmlaunch}, {KV_DISASM_FINAL, &Ia_vmresume},
  {KV_DISASM_FINAL, &Ia_vmxoff}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupRmMONITOR[8] = {
  {KV_DISASM_FINAL, &Ia_monitor}, {KV_DISASM_FINAL, &Ia_mwait}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupRmXSETGET[8] = {
  {KV_DISASM_FINAL, &Ia_xgetbv}, {KV_DISASM_FINAL, &Ia_xsetbv}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupRmINVLPG[8] = {
  {KV_DISASM_FINAL, &Ia_swapgs}, {KV_DISASM_FINAL, &Ia_rdtscp}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG7R[8] = {
  {KV_DISASM_GROUP_RM, KvDisasmGroupRmG7VMX}, {KV_DISASM_GROUP_RM, KvDisasmGroupRmMONITOR}, {KV_DISASM_GROUP_RM, KvDisasmGroupRmXSETGET}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_smsw_Ew}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_lmsw_Ew}, {KV_DISASM_GROUP_RM, KvDisasmGroupRmINVLPG},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG7M[8] = {
  {KV_DISASM_FINAL, &Ia_sgdt}, {KV_DISASM_FINAL, &Ia_sidt}, {KV_DISASM_FINAL, &Ia_lgdt}, {KV_DISASM_FINAL, &Ia_lidt},
  {KV_DISASM_FINAL, &Ia_smsw_Ew}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_lmsw_Ew}, {KV_DISASM_FINAL, &Ia_invlpg},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupModG7[2] = {
  {KV_DISASM_GROUPN, KvDisasmGroupG7R}, {KV_DISASM_GROUPN, KvDisasmGroupG7M},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_G7VMX[4] = {
  {KV_DISASM_GROUP_RM, KvDisasmGroupRmG7VMX}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_G9VMX6[4] = {
  {KV_DISASM_FINAL, &Ia_vmptrld_Mq}, {KV_DISASM_FINAL, &Ia_vmclear_Mq}, {KV_DISASM_FINAL, &Ia_vmxon_Mq}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_G9VMX7[4] = {
  {KV_DISASM_FINAL, &Ia_vmptrst_Mq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG15R[8] = {
  {KV_DISASM_PREFIX_F3, &Ia_rdfsbase_Ry}, {KV_DISASM_PREFIX_F3, &Ia_rdgsbase_Ry}, {KV_DISASM_PREFIX_F3, &Ia_wrfsbase_Ry}, {KV_DISASM_PREFIX_F3, &Ia_wrgsbase_Ry},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_lfence}, {KV_DISASM_FINAL, &Ia_mfence}, {KV_DISASM_FINAL, &Ia_sfence},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG15M[8] = {
  {KV_DISASM_FINAL, &Ia_fxsave}, {KV_DISASM_FINAL, &Ia_fxrstor}, {KV_DISASM_FINAL, &Ia_ldmxcsr}, {KV_DISASM_FINAL, &Ia_stmxcsr},
  {KV_DISASM_FINAL, &Ia_xsave}, {KV_DISASM_FINAL, &Ia_xrstor}, {KV_DISASM_FINAL, &Ia_xsaveopt}, {KV_DISASM_FINAL, &Ia_cflush},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupModG15[2] = {
  {KV_DISASM_GROUPN, KvDisasmGroupG15R}, {KV_DISASM_GROUPN, KvDisasmGroupG15M},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupModMOVHLPS[2] = {
  {KV_DISASM_FINAL, &Ia_movhlps_Vps_Udq}, {KV_DISASM_FINAL, &Ia_movlps_Vps_Mq},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupModMOVLHPS[2] = {
  {KV_DISASM_FINAL, &Ia_movlhps_Vps_Udq}, {KV_DISASM_FINAL, &Ia_movhps_Vps_Mq},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupRmEXTRQ[8] = {
  {KV_DISASM_FINAL, &Ia_extrq_Vdq_IbIb}, {KV_DISASM_FINAL, &Ia_extrq_Vdq_IbIb}, {KV_DISASM_FINAL, &Ia_extrq_Vdq_IbIb}, {KV_DISASM_FINAL, &Ia_extrq_Vdq_IbIb},
  {KV_DISASM_FINAL, &Ia_extrq_Vdq_IbIb}, {KV_DISASM_FINAL, &Ia_extrq_Vdq_IbIb}, {KV_DISASM_FINAL, &Ia_extrq_Vdq_IbIb}, {KV_DISASM_FINAL, &Ia_extrq_Vdq_IbIb},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_G1202[4] = {
  {KV_DISASM_FINAL, &Ia_psrlw_Nq_Ib}, {KV_DISASM_FINAL, &Ia_psrlw_Udq_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_G1204[4] = {
  {KV_DISASM_FINAL, &Ia_psraw_Nq_Ib}, {KV_DISASM_FINAL, &Ia_psraw_Udq_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_G1206[4] = {
  {KV_DISASM_FINAL, &Ia_psllw_Nq_Ib}, {KV_DISASM_FINAL, &Ia_psllw_Udq_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_G1302[4] = {
  {KV_DISASM_FINAL, &Ia_psrld_Nq_Ib}, {KV_DISASM_FINAL, &Ia_psrld_Udq_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_G1304[4] = {
  {KV_DISASM_FINAL, &Ia_psrad_Nq_Ib}, {KV_DISASM_FINAL, &Ia_psrad_Udq_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_G1306[4] = {
  {KV_DISASM_FINAL, &Ia_pslld_Nq_Ib}, {KV_DISASM_FINAL, &Ia_pslld_Udq_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_G1402[4] = {
  {KV_DISASM_FINAL, &Ia_psrlq_Nq_Ib}, {KV_DISASM_FINAL, &Ia_psrlq_Udq_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_G1406[4] = {
  {KV_DISASM_FINAL, &Ia_psllq_Nq_Ib}, {KV_DISASM_FINAL, &Ia_psllq_Udq_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGrpOs64B_crc32[3] = {
  {KV_DISASM_FINAL, &Ia_crc32_Gd_Ew}, {KV_DISASM_FINAL, &Ia_crc32_Gd_Ed}, {KV_DISASM_FINAL, &Ia_crc32_Gd_Eq},
};
static const KvDisasmOpcodeTable_t KvDisasmGrpOs64B_movbe_GvEv[3] = {
  {KV_DISASM_FINAL, &Ia_movbe_Gw_Ew}, {KV_DISASM_FINAL, &Ia_movbe_Gd_Ed}, {KV_DISASM_FINAL, &Ia_movbe_Gq_Eq},
};
static const KvDisasmOpcodeTable_t KvDisasmGrpOs64B_movbe_EvGv[3] = {
  {KV_DISASM_FINAL, &Ia_movbe_Ew_Gw}, {KV_DISASM_FINAL, &Ia_movbe_Ed_Gd}, {KV_DISASM_FINAL, &Ia_movbe_Eq_Gq},
};
static const KvDisasmOpcodeTable_t KvDisasmGrpOs64B_pextr[3] = {
  {KV_DISASM_FINAL, &Ia_pextrd_Ed_Vdq_Ib}, {KV_DISASM_FINAL, &Ia_pextrd_Ed_Vdq_Ib}, {KV_DISASM_FINAL, &Ia_pextrq_Eq_Vdq_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGrpOs64B_pinsr[3] = {
  {KV_DISASM_FINAL, &Ia_pinsrd_Vdq_Ed_Ib}, {KV_DISASM_FINAL, &Ia_pinsrd_Vdq_Ed_Ib}, {KV_DISASM_FINAL, &Ia_pinsrq_Vdq_Eq_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG1EbIb[8] = {
  {KV_DISASM_FINAL, &Ia_addb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_orb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_adcb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_sbbb_Eb_Ib},
  {KV_DISASM_FINAL, &Ia_andb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_subb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_xorb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_cmpb_Eb_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG1EwIw[8] = {
  {KV_DISASM_FINAL, &Ia_addw_Ew_Iw}, {KV_DISASM_FINAL, &Ia_orw_Ew_Iw}, {KV_DISASM_FINAL, &Ia_adcw_Ew_Iw}, {KV_DISASM_FINAL, &Ia_sbbw_Ew_Iw},
  {KV_DISASM_FINAL, &Ia_andw_Ew_Iw}, {KV_DISASM_FINAL, &Ia_subw_Ew_Iw}, {KV_DISASM_FINAL, &Ia_xorw_Ew_Iw}, {KV_DISASM_FINAL, &Ia_cmpw_Ew_Iw},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG1EdId[8] = {
  {KV_DISASM_FINAL, &Ia_addl_Ed_Id}, {KV_DISASM_FINAL, &Ia_orl_Ed_Id}, {KV_DISASM_FINAL, &Ia_adcl_Ed_Id}, {KV_DISASM_FINAL, &Ia_sbbl_Ed_Id},
  {KV_DISASM_FINAL, &Ia_andl_Ed_Id}, {KV_DISASM_FINAL, &Ia_subl_Ed_Id}, {KV_DISASM_FINAL, &Ia_xorl_Ed_Id}, {KV_DISASM_FINAL, &Ia_cmpl_Ed_Id},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG1EqId[8] = {
  {KV_DISASM_FINAL, &Ia_addq_Eq_sId}, {KV_DISASM_FINAL, &Ia_orq_Eq_sId}, {KV_DISASM_FINAL, &Ia_adcq_Eq_sId}, {KV_DISASM_FINAL, &Ia_sbbq_Eq_sId},
  {KV_DISASM_FINAL, &Ia_andq_Eq_sId}, {KV_DISASM_FINAL, &Ia_subq_Eq_sId}, {KV_DISASM_FINAL, &Ia_xorq_Eq_sId}, {KV_DISASM_FINAL, &Ia_cmpq_Eq_sId},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG1EwIb[8] = {
  {KV_DISASM_FINAL, &Ia_addw_Ew_sIb}, {KV_DISASM_FINAL, &Ia_orw_Ew_sIb}, {KV_DISASM_FINAL, &Ia_adcw_Ew_sIb}, {KV_DISASM_FINAL, &Ia_sbbw_Ew_sIb},
  {KV_DISASM_FINAL, &Ia_andw_Ew_sIb}, {KV_DISASM_FINAL, &Ia_subw_Ew_sIb}, {KV_DISASM_FINAL, &Ia_xorw_Ew_sIb}, {KV_DISASM_FINAL, &Ia_cmpw_Ew_sIb},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG1EdIb[8] = {
  {KV_DISASM_FINAL, &Ia_addl_Ed_sIb}, {KV_DISASM_FINAL, &Ia_orl_Ed_sIb}, {KV_DISASM_FINAL, &Ia_adcl_Ed_sIb}, {KV_DISASM_FINAL, &Ia_sbbl_Ed_sIb},
  {KV_DISASM_FINAL, &Ia_andl_Ed_sIb}, {KV_DISASM_FINAL, &Ia_subl_Ed_sIb}, {KV_DISASM_FINAL, &Ia_xorl_Ed_sIb}, {KV_DISASM_FINAL, &Ia_cmpl_Ed_sIb},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG1EqIb[8] = {
  {KV_DISASM_FINAL, &Ia_addq_Eq_sIb}, {KV_DISASM_FINAL, &Ia_orq_Eq_sIb}, {KV_DISASM_FINAL, &Ia_adcq_Eq_sIb}, {KV_DISASM_FINAL, &Ia_sbbq_Eq_sIb},
  {KV_DISASM_FINAL, &Ia_andq_Eq_sIb}, {KV_DISASM_FINAL, &Ia_subq_Eq_sIb}, {KV_DISASM_FINAL, &Ia_xorq_Eq_sIb}, {KV_DISASM_FINAL, &Ia_cmpq_Eq_sIb},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG2Eb[8] = {
  {KV_DISASM_FINAL, &Ia_rolb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_rorb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_rclb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_rcrb_Eb_Ib},
  {KV_DISASM_FINAL, &Ia_shlb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_shrb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_shlb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_sarb_Eb_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG2EbI1[8] = {
  {KV_DISASM_FINAL, &Ia_rolb_Eb_I1}, {KV_DISASM_FINAL, &Ia_rorb_Eb_I1}, {KV_DISASM_FINAL, &Ia_rclb_Eb_I1}, {KV_DISASM_FINAL, &Ia_rcrb_Eb_I1},
  {KV_DISASM_FINAL, &Ia_shlb_Eb_I1}, {KV_DISASM_FINAL, &Ia_shrb_Eb_I1}, {KV_DISASM_FINAL, &Ia_shlb_Eb_I1}, {KV_DISASM_FINAL, &Ia_sarb_Eb_I1},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG2EbCL[8] = {
  {KV_DISASM_FINAL, &Ia_rolb_Eb_CL}, {KV_DISASM_FINAL, &Ia_rorb_Eb_CL}, {KV_DISASM_FINAL, &Ia_rclb_Eb_CL}, {KV_DISASM_FINAL, &Ia_rcrb_Eb_CL},
  {KV_DISASM_FINAL, &Ia_shlb_Eb_CL}, {KV_DISASM_FINAL, &Ia_shrb_Eb_CL}, {KV_DISASM_FINAL, &Ia_shlb_Eb_CL}, {KV_DISASM_FINAL, &Ia_sarb_Eb_CL},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG2Ew[8] = {
  {KV_DISASM_FINAL, &Ia_rolw_Ew_Ib}, {KV_DISASM_FINAL, &Ia_rorw_Ew_Ib}, {KV_DISASM_FINAL, &Ia_rclw_Ew_Ib}, {KV_DISASM_FINAL, &Ia_rcrw_Ew_Ib},
  {KV_DISASM_FINAL, &Ia_shlw_Ew_Ib}, {KV_DISASM_FINAL, &Ia_shrw_Ew_Ib}, {KV_DISASM_FINAL, &Ia_shlw_Ew_Ib}, {KV_DISASM_FINAL, &Ia_sarw_Ew_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG2EwI1[8] = {
  {KV_DISASM_FINAL, &Ia_rolw_Ew_I1}, {KV_DISASM_FINAL, &Ia_rorw_Ew_I1}, {KV_DISASM_FINAL, &Ia_rclw_Ew_I1}, {KV_DISASM_FINAL, &Ia_rcrw_Ew_I1},
  {KV_DISASM_FINAL, &Ia_shlw_Ew_I1}, {KV_DISASM_FINAL, &Ia_shrw_Ew_I1}, {KV_DISASM_FINAL, &Ia_shlw_Ew_I1}, {KV_DISASM_FINAL, &Ia_sarw_Ew_I1},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG2EwCL[8] = {
  {KV_DISASM_FINAL, &Ia_rolw_Ew_CL}, {KV_DISASM_FINAL, &Ia_rorw_Ew_CL}, {KV_DISASM_FINAL, &Ia_rclw_Ew_CL}, {KV_DISASM_FINAL, &Ia_rcrw_Ew_CL},
  {KV_DISASM_FINAL, &Ia_shlw_Ew_CL}, {KV_DISASM_FINAL, &Ia_shrw_Ew_CL}, {KV_DISASM_FINAL, &Ia_shlw_Ew_CL}, {KV_DISASM_FINAL, &Ia_sarw_Ew_CL},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG2Ed[8] = {
  {KV_DISASM_FINAL, &Ia_roll_Ed_Ib}, {KV_DISASM_FINAL, &Ia_rorl_Ed_Ib}, {KV_DISASM_FINAL, &Ia_rcll_Ed_Ib}, {KV_DISASM_FINAL, &Ia_rcrl_Ed_Ib},
  {KV_DISASM_FINAL, &Ia_shll_Ed_Ib}, {KV_DISASM_FINAL, &Ia_shrl_Ed_Ib}, {KV_DISASM_FINAL, &Ia_shll_Ed_Ib}, {KV_DISASM_FINAL, &Ia_sarl_Ed_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG2EdI1[8] = {
  {KV_DISASM_FINAL, &Ia_roll_Ed_I1}, {KV_DISASM_FINAL, &Ia_rorl_Ed_I1}, {KV_DISASM_FINAL, &Ia_rcll_Ed_I1}, {KV_DISASM_FINAL, &Ia_rcrl_Ed_I1},
  {KV_DISASM_FINAL, &Ia_shll_Ed_I1}, {KV_DISASM_FINAL, &Ia_shrl_Ed_I1}, {KV_DISASM_FINAL, &Ia_shll_Ed_I1}, {KV_DISASM_FINAL, &Ia_sarl_Ed_I1},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG2EdCL[8] = {
  {KV_DISASM_FINAL, &Ia_roll_Ed_CL}, {KV_DISASM_FINAL, &Ia_rorl_Ed_CL}, {KV_DISASM_FINAL, &Ia_rcll_Ed_CL}, {KV_DISASM_FINAL, &Ia_rcrl_Ed_CL},
  {KV_DISASM_FINAL, &Ia_shll_Ed_CL}, {KV_DISASM_FINAL, &Ia_shrl_Ed_CL}, {KV_DISASM_FINAL, &Ia_shll_Ed_CL}, {KV_DISASM_FINAL, &Ia_sarl_Ed_CL},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG2Eq[8] = {
  {KV_DISASM_FINAL, &Ia_rolq_Eq_Ib}, {KV_DISASM_FINAL, &Ia_rorq_Eq_Ib}, {KV_DISASM_FINAL, &Ia_rclq_Eq_Ib}, {KV_DISASM_FINAL, &Ia_rcrq_Eq_Ib},
  {KV_DISASM_FINAL, &Ia_shlq_Eq_Ib}, {KV_DISASM_FINAL, &Ia_shrq_Eq_Ib}, {KV_DISASM_FINAL, &Ia_shlq_Eq_Ib}, {KV_DISASM_FINAL, &Ia_sarq_Eq_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG2EqI1[8] = {
  {KV_DISASM_FINAL, &Ia_rolq_Eq_I1}, {KV_DISASM_FINAL, &Ia_rorq_Eq_I1}, {KV_DISASM_FINAL, &Ia_rclq_Eq_I1}, {KV_DISASM_FINAL, &Ia_rcrq_Eq_I1},
  {KV_DISASM_FINAL, &Ia_shlq_Eq_I1}, {KV_DISASM_FINAL, &Ia_shrq_Eq_I1}, {KV_DISASM_FINAL, &Ia_shlq_Eq_I1}, {KV_DISASM_FINAL, &Ia_sarq_Eq_I1},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG2EqCL[8] = {
  {KV_DISASM_FINAL, &Ia_rolq_Eq_CL}, {KV_DISASM_FINAL, &Ia_rorq_Eq_CL}, {KV_DISASM_FINAL, &Ia_rclq_Eq_CL}, {KV_DISASM_FINAL, &Ia_rcrq_Eq_CL},
  {KV_DISASM_FINAL, &Ia_shlq_Eq_CL}, {KV_DISASM_FINAL, &Ia_shrq_Eq_CL}, {KV_DISASM_FINAL, &Ia_shlq_Eq_CL}, {KV_DISASM_FINAL, &Ia_sarq_Eq_CL},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG3Eb[8] = {
  {KV_DISASM_FINAL, &Ia_testb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_testb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_notb_Eb}, {KV_DISASM_FINAL, &Ia_negb_Eb},
  {KV_DISASM_FINAL, &Ia_mulb_AL_Eb}, {KV_DISASM_FINAL, &Ia_imulb_AL_Eb}, {KV_DISASM_FINAL, &Ia_divb_AL_Eb}, {KV_DISASM_FINAL, &Ia_idivb_AL_Eb},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG3Ew[8] = {
  {KV_DISASM_FINAL, &Ia_testw_Ew_Iw}, {KV_DISASM_FINAL, &Ia_testw_Ew_Iw}, {KV_DISASM_FINAL, &Ia_notw_Ew}, {KV_DISASM_FINAL, &Ia_negw_Ew},
  {KV_DISASM_FINAL, &Ia_mulw_AX_Ew}, {KV_DISASM_FINAL, &Ia_imulw_AX_Ew}, {KV_DISASM_FINAL, &Ia_divw_AX_Ew}, {KV_DISASM_FINAL, &Ia_idivw_AX_Ew},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG3Ed[8] = {
  {KV_DISASM_FINAL, &Ia_testl_Ed_Id}, {KV_DISASM_FINAL, &Ia_testl_Ed_Id}, {KV_DISASM_FINAL, &Ia_notl_Ed}, {KV_DISASM_FINAL, &Ia_negl_Ed},
  {KV_DISASM_FINAL, &Ia_mull_EAX_Ed}, {KV_DISASM_FINAL, &Ia_imull_EAX_Ed}, {KV_DISASM_FINAL, &Ia_divl_EAX_Ed}, {KV_DISASM_FINAL, &Ia_idivl_EAX_Ed},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG3Eq[8] = {
  {KV_DISASM_FINAL, &Ia_testq_Eq_sId}, {KV_DISASM_FINAL, &Ia_testq_Eq_sId}, {KV_DISASM_FINAL, &Ia_notq_Eq}, {KV_DISASM_FINAL, &Ia_negq_Eq},
  {KV_DISASM_FINAL, &Ia_mulq_RAX_Eq}, {KV_DISASM_FINAL, &Ia_imulq_RAX_Eq}, {KV_DISASM_FINAL, &Ia_divq_RAX_Eq}, {KV_DISASM_FINAL, &Ia_idivq_RAX_Eq},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG4[8] = {
  {KV_DISASM_FINAL, &Ia_incb_Eb}, {KV_DISASM_FINAL, &Ia_decb_Eb}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG5w[8] = {
  {KV_DISASM_FINAL, &Ia_incw_Ew}, {KV_DISASM_FINAL, &Ia_decw_Ew}, {KV_DISASM_FINAL, &Ia_call_Ew}, {KV_DISASM_FINAL, &Ia_lcall_Mp},
  {KV_DISASM_FINAL, &Ia_jmp_Ew}, {KV_DISASM_FINAL, &Ia_ljmp_Mp}, {KV_DISASM_FINAL, &Ia_pushw_Ew}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG5d[8] = {
  {KV_DISASM_FINAL, &Ia_incl_Ed}, {KV_DISASM_FINAL, &Ia_decl_Ed}, {KV_DISASM_FINAL, &Ia_call_Ed}, {KV_DISASM_FINAL, &Ia_lcall_Mp},
  {KV_DISASM_FINAL, &Ia_jmp_Ed}, {KV_DISASM_FINAL, &Ia_ljmp_Mp}, {KV_DISASM_FINAL, &Ia_pushl_Ed}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroup64G5w[8] = {
  {KV_DISASM_FINAL, &Ia_incw_Ew}, {KV_DISASM_FINAL, &Ia_decw_Ew}, {KV_DISASM_FINAL, &Ia_call_Eq}, {KV_DISASM_FINAL, &Ia_lcall_Mp},
  {KV_DISASM_FINAL, &Ia_jmp_Eq}, {KV_DISASM_FINAL, &Ia_ljmp_Mp}, {KV_DISASM_FINAL, &Ia_pushw_Ew}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroup64G5d[8] = {
  {KV_DISASM_FINAL, &Ia_incl_Ed}, {KV_DISASM_FINAL, &Ia_decl_Ed}, {KV_DISASM_FINAL, &Ia_call_Eq}, {KV_DISASM_FINAL, &Ia_lcall_Mp},
  {KV_DISASM_FINAL, &Ia_jmp_Eq}, {KV_DISASM_FINAL, &Ia_ljmp_Mp}, {KV_DISASM_FINAL, &Ia_pushq_Eq}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroup64G5q[8] = {
  {KV_DISASM_FINAL, &Ia_incq_Eq}, {KV_DISASM_FINAL, &Ia_decq_Eq}, {KV_DISASM_FINAL, &Ia_call_Eq}, {KV_DISASM_FINAL, &Ia_lcall_Mp},
  {KV_DISASM_FINAL, &Ia_jmp_Eq}, {KV_DISASM_FINAL, &Ia_ljmp_Mp}, {KV_DISASM_FINAL, &Ia_pushq_Eq}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG11Eb[8] = {
  {KV_DISASM_FINAL, &Ia_movb_Eb_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG11Ew[8] = {
  {KV_DISASM_FINAL, &Ia_movw_Ew_Iw}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG11Ed[8] = {
  {KV_DISASM_FINAL, &Ia_movl_Ed_Id}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG11Eq[8] = {
  {KV_DISASM_FINAL, &Ia_movq_Eq_sId}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG6[8] = {
  {KV_DISASM_FINAL, &Ia_sldt}, {KV_DISASM_FINAL, &Ia_str}, {KV_DISASM_FINAL, &Ia_lldt}, {KV_DISASM_FINAL, &Ia_ltr},
  {KV_DISASM_FINAL, &Ia_verr}, {KV_DISASM_FINAL, &Ia_verw}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG8EwIb[8] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_btw_Ew_Ib}, {KV_DISASM_FINAL, &Ia_btsw_Ew_Ib}, {KV_DISASM_FINAL, &Ia_btrw_Ew_Ib}, {KV_DISASM_FINAL, &Ia_btcw_Ew_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG8EdIb[8] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_btl_Ed_Ib}, {KV_DISASM_FINAL, &Ia_btsl_Ed_Ib}, {KV_DISASM_FINAL, &Ia_btrl_Ed_Ib}, {KV_DISASM_FINAL, &Ia_btcl_Ed_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG8EqIb[8] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_btq_Eq_Ib}, {KV_DISASM_FINAL, &Ia_btsq_Eq_Ib}, {KV_DISASM_FINAL, &Ia_btrq_Eq_Ib}, {KV_DISASM_FINAL, &Ia_btcq_Eq_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG9[8] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_cmpxchg8b_Mq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_G9VMX6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_G9VMX7},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG9q[8] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_cmpxchg16b_Mdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_G9VMX6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_G9VMX7},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG12[8] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_G1202}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_G1204}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_G1206}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG13[8] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_G1302}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_G1304}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_G1306}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG14[8] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_G1402}, {KV_DISASM_PREFIX_66, &Ia_psrldq_Udq_Ib},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_G1406}, {KV_DISASM_PREFIX_66, &Ia_pslldq_Udq_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupG16[8] = {
  {KV_DISASM_FINAL, &Ia_prefetchnta}, {KV_DISASM_FINAL, &Ia_prefetcht0}, {KV_DISASM_FINAL, &Ia_prefetcht1}, {KV_DISASM_FINAL, &Ia_prefetcht2},
  {KV_DISASM_FINAL, &Ia_prefetch_hint}, {KV_DISASM_FINAL, &Ia_prefetch_hint}, {KV_DISASM_FINAL, &Ia_prefetch_hint}, {KV_DISASM_FINAL, &Ia_prefetch_hint},
};
extern const KvDisasmOpcodeTable_t KvDisasmGroupSSE_ERR[4] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};

// SSE prefix groups: no prefix, 66, F3, F2.
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3800[4] = {
  {KV_DISASM_FINAL, &Ia_pshufb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pshufb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3801[4] = {
  {KV_DISASM_FINAL, &Ia_phaddw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_phaddw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3802[4] = {
  {KV_DISASM_FINAL, &Ia_phaddd_Pq_Qq}, {KV_DISASM_FINAL, &Ia_phaddd_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3803[4] = {
  {KV_DISASM_FINAL, &Ia_phaddsw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_phaddsw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3804[4] = {
  {KV_DISASM_FINAL, &Ia_pmaddubsw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pmaddubsw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3805[4] = {
  {KV_DISASM_FINAL, &Ia_phsubw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_phsubw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3806[4] = {
  {KV_DISASM_FINAL, &Ia_phsubd_Pq_Qq}, {KV_DISASM_FINAL, &Ia_phsubd_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3807[4] = {
  {KV_DISASM_FINAL, &Ia_phsubsw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_phsubsw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3808[4] = {
  {KV_DISASM_FINAL, &Ia_psignb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psignb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3809[4] = {
  {KV_DISASM_FINAL, &Ia_psignw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psignw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f380a[4] = {
  {KV_DISASM_FINAL, &Ia_psignd_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psignd_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f380b[4] = {
  {KV_DISASM_FINAL, &Ia_pmulhrsw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pmulhrsw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f381c[4] = {
  {KV_DISASM_FINAL, &Ia_pabsb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pabsb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f381d[4] = {
  {KV_DISASM_FINAL, &Ia_pabsw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pabsw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f381e[4] = {
  {KV_DISASM_FINAL, &Ia_pabsd_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pabsd_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f38f0[4] = {
  {KV_DISASM_OS64B, KvDisasmGrpOs64B_movbe_GvEv}, {KV_DISASM_OS64B, KvDisasmGrpOs64B_movbe_GvEv}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_crc32_Gd_Eb},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f38f1[4] = {
  {KV_DISASM_OS64B, KvDisasmGrpOs64B_movbe_EvGv}, {KV_DISASM_OS64B, KvDisasmGrpOs64B_movbe_EvGv}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_OS64B, KvDisasmGrpOs64B_crc32},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3a0f[4] = {
  {KV_DISASM_FINAL, &Ia_palignr_Pq_Qq_Ib}, {KV_DISASM_FINAL, &Ia_palignr_Vdq_Wdq_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3a16[4] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_OS64B, KvDisasmGrpOs64B_pextr}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f3a22[4] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_OS64B, KvDisasmGrpOs64B_pinsr}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f10[4] = {
  {KV_DISASM_FINAL, &Ia_movups_Vps_Wps}, {KV_DISASM_FINAL, &Ia_movupd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_movss_Vss_Wss}, {KV_DISASM_FINAL, &Ia_movsd_Vsd_Wsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f11[4] = {
  {KV_DISASM_FINAL, &Ia_movups_Wps_Vps}, {KV_DISASM_FINAL, &Ia_movupd_Wpd_Vpd}, {KV_DISASM_FINAL, &Ia_movss_Wss_Vss}, {KV_DISASM_FINAL, &Ia_movsd_Wsd_Vsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f12[4] = {
  {KV_DISASM_SPLIT_MOD, KvDisasmGroupModMOVHLPS}, {KV_DISASM_FINAL, &Ia_movlpd_Vpd_Mq}, {KV_DISASM_FINAL, &Ia_movsldup_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_movddup_Vdq_Wq},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f13[4] = {
  {KV_DISASM_FINAL, &Ia_movlps_Mq_Vps}, {KV_DISASM_FINAL, &Ia_movlpd_Mq_Vpd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f14[4] = {
  {KV_DISASM_FINAL, &Ia_unpcklps_Vps_Wdq}, {KV_DISASM_FINAL, &Ia_unpcklpd_Vpd_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f15[4] = {
  {KV_DISASM_FINAL, &Ia_unpckhps_Vps_Wdq}, {KV_DISASM_FINAL, &Ia_unpckhpd_Vpd_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f16[4] = {
  {KV_DISASM_SPLIT_MOD, KvDisasmGroupModMOVLHPS}, {KV_DISASM_FINAL, &Ia_movhpd_Vpd_Mq}, {KV_DISASM_FINAL, &Ia_movshdup_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f17[4] = {
  {KV_DISASM_FINAL, &Ia_movhps_Mq_Vps}, {KV_DISASM_FINAL, &Ia_movhpd_Mq_Vpd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f28[4] = {
  {KV_DISASM_FINAL, &Ia_movaps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_movapd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f29[4] = {
  {KV_DISASM_FINAL, &Ia_movaps_Wps_Vps}, {KV_DISASM_FINAL, &Ia_movapd_Wpd_Vpd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f2a[4] = {
  {KV_DISASM_FINAL, &Ia_cvtpi2ps_Vps_Qq}, {KV_DISASM_FINAL, &Ia_cvtpi2pd_Vpd_Qq}, {KV_DISASM_FINAL, &Ia_cvtsi2ss_Vss_Ey}, {KV_DISASM_FINAL, &Ia_cvtsi2sd_Vsd_Ey},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f2b[4] = {
  {KV_DISASM_FINAL, &Ia_movntps_Mps_Vps}, {KV_DISASM_FINAL, &Ia_movntpd_Mpd_Vpd}, {KV_DISASM_FINAL, &Ia_movntss_Mss_Vss}, {KV_DISASM_FINAL, &Ia_movntsd_Msd_Vsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f2c[4] = {
  {KV_DISASM_FINAL, &Ia_cvttps2pi_Pq_Wps}, {KV_DISASM_FINAL, &Ia_cvttpd2pi_Pq_Wpd}, {KV_DISASM_FINAL, &Ia_cvttss2si_Gy_Wss}, {KV_DISASM_FINAL, &Ia_cvttsd2si_Gy_Wsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f2d[4] = {
  {KV_DISASM_FINAL, &Ia_cvtps2pi_Pq_Wps}, {KV_DISASM_FINAL, &Ia_cvtpd2pi_Pq_Wpd}, {KV_DISASM_FINAL, &Ia_cvtss2si_Gy_Wss}, {KV_DISASM_FINAL, &Ia_cvtsd2si_Gy_Wsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f2e[4] = {
  {KV_DISASM_FINAL, &Ia_ucomiss_Vss_Wss}, {KV_DISASM_FINAL, &Ia_ucomisd_Vsd_Wsd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f2f[4] = {
  {KV_DISASM_FINAL, &Ia_comiss_Vss_Wss}, {KV_DISASM_FINAL, &Ia_comisd_Vsd_Wsd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f50[4] = {
  {KV_DISASM_FINAL, &Ia_movmskps_Gd_Ups}, {KV_DISASM_FINAL, &Ia_movmskpd_Gd_Upd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f51[4] = {
  {KV_DISASM_FINAL, &Ia_sqrtps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_sqrtpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_sqrtss_Vss_Wss}, {KV_DISASM_FINAL, &Ia_sqrtsd_Vsd_Wsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f58[4] = {
  {KV_DISASM_FINAL, &Ia_addps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_addpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_addss_Vss_Wss}, {KV_DISASM_FINAL, &Ia_addsd_Vsd_Wsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f59[4] = {
  {KV_DISASM_FINAL, &Ia_mulps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_mulpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_mulss_Vss_Wss}, {KV_DISASM_FINAL, &Ia_mulsd_Vsd_Wsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f5c[4] = {
  {KV_DISASM_FINAL, &Ia_subps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_subpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_subss_Vss_Wss}, {KV_DISASM_FINAL, &Ia_subsd_Vsd_Wsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f5d[4] = {
  {KV_DISASM_FINAL, &Ia_minps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_minpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_minss_Vss_Wss}, {KV_DISASM_FINAL, &Ia_minsd_Vsd_Wsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f5e[4] = {
  {KV_DISASM_FINAL, &Ia_divps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_divpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_divss_Vss_Wss}, {KV_DISASM_FINAL, &Ia_divsd_Vsd_Wsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f5f[4] = {
  {KV_DISASM_FINAL, &Ia_maxps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_maxpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_maxss_Vss_Wss}, {KV_DISASM_FINAL, &Ia_maxsd_Vsd_Wsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f52[4] = {
  {KV_DISASM_FINAL, &Ia_rsqrtps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_rsqrtss_Vss_Wss}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f53[4] = {
  {KV_DISASM_FINAL, &Ia_rcpps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_rcpss_Vss_Wss}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f54[4] = {
  {KV_DISASM_FINAL, &Ia_andps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_andpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f55[4] = {
  {KV_DISASM_FINAL, &Ia_andnps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_andnpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f56[4] = {
  {KV_DISASM_FINAL, &Ia_orps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_orpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f57[4] = {
  {KV_DISASM_FINAL, &Ia_xorps_Vps_Wps}, {KV_DISASM_FINAL, &Ia_xorpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f5a[4] = {
  {KV_DISASM_FINAL, &Ia_cvtps2pd_Vpd_Wps}, {KV_DISASM_FINAL, &Ia_cvtpd2ps_Vps_Wpd}, {KV_DISASM_FINAL, &Ia_cvtss2sd_Vsd_Wss}, {KV_DISASM_FINAL, &Ia_cvtsd2ss_Vss_Wsd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f5b[4] = {
  {KV_DISASM_FINAL, &Ia_cvtdq2ps_Vps_Wdq}, {KV_DISASM_FINAL, &Ia_cvtps2dq_Vdq_Wps}, {KV_DISASM_FINAL, &Ia_cvttps2dq_Vdq_Wps}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f60[4] = {
  {KV_DISASM_FINAL, &Ia_punpcklbw_Pq_Qd}, {KV_DISASM_FINAL, &Ia_punpcklbw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f61[4] = {
  {KV_DISASM_FINAL, &Ia_punpcklwd_Pq_Qd}, {KV_DISASM_FINAL, &Ia_punpcklwd_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f62[4] = {
  {KV_DISASM_FINAL, &Ia_punpckldq_Pq_Qd}, {KV_DISASM_FINAL, &Ia_punpckldq_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f63[4] = {
  {KV_DISASM_FINAL, &Ia_packsswb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_packsswb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f64[4] = {
  {KV_DISASM_FINAL, &Ia_pcmpgtb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pcmpgtb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f65[4] = {
  {KV_DISASM_FINAL, &Ia_pcmpgtw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pcmpgtw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f66[4] = {
  {KV_DISASM_FINAL, &Ia_pcmpgtd_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pcmpgtd_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f67[4] = {
  {KV_DISASM_FINAL, &Ia_packuswb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_packuswb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f68[4] = {
  {KV_DISASM_FINAL, &Ia_punpckhbw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_punpckhbw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f69[4] = {
  {KV_DISASM_FINAL, &Ia_punpckhwd_Pq_Qq}, {KV_DISASM_FINAL, &Ia_punpckhwd_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f6a[4] = {
  {KV_DISASM_FINAL, &Ia_punpckhdq_Pq_Qq}, {KV_DISASM_FINAL, &Ia_punpckhdq_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f6b[4] = {
  {KV_DISASM_FINAL, &Ia_packssdw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_packssdw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f74[4] = {
  {KV_DISASM_FINAL, &Ia_pcmpeqb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pcmpeqb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f75[4] = {
  {KV_DISASM_FINAL, &Ia_pcmpeqw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pcmpeqw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f76[4] = {
  {KV_DISASM_FINAL, &Ia_pcmpeqd_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pcmpeqd_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fd1[4] = {
  {KV_DISASM_FINAL, &Ia_psrlw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psrlw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fd2[4] = {
  {KV_DISASM_FINAL, &Ia_psrld_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psrld_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fd3[4] = {
  {KV_DISASM_FINAL, &Ia_psrlq_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psrlq_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fd4[4] = {
  {KV_DISASM_FINAL, &Ia_paddq_Pq_Qq}, {KV_DISASM_FINAL, &Ia_paddq_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fd5[4] = {
  {KV_DISASM_FINAL, &Ia_pmullw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pmullw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fd8[4] = {
  {KV_DISASM_FINAL, &Ia_psubusb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psubusb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fd9[4] = {
  {KV_DISASM_FINAL, &Ia_psubusw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psubusw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fda[4] = {
  {KV_DISASM_FINAL, &Ia_pminub_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pminub_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fdb[4] = {
  {KV_DISASM_FINAL, &Ia_pand_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pand_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fdc[4] = {
  {KV_DISASM_FINAL, &Ia_paddusb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_paddusb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fdd[4] = {
  {KV_DISASM_FINAL, &Ia_paddusw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_paddusw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fde[4] = {
  {KV_DISASM_FINAL, &Ia_pmaxub_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pmaxub_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fdf[4] = {
  {KV_DISASM_FINAL, &Ia_pandn_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pandn_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fe0[4] = {
  {KV_DISASM_FINAL, &Ia_pavgb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pavgb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fe1[4] = {
  {KV_DISASM_FINAL, &Ia_psraw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psraw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fe2[4] = {
  {KV_DISASM_FINAL, &Ia_psrad_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psrad_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fe3[4] = {
  {KV_DISASM_FINAL, &Ia_pavgw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pavgw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fe4[4] = {
  {KV_DISASM_FINAL, &Ia_pmulhuw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pmulhuw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fe5[4] = {
  {KV_DISASM_FINAL, &Ia_pmulhw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pmulhw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fe8[4] = {
  {KV_DISASM_FINAL, &Ia_psubsb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psubsb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fe9[4] = {
  {KV_DISASM_FINAL, &Ia_psubsw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psubsw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fea[4] = {
  {KV_DISASM_FINAL, &Ia_pminsw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pminsw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0feb[4] = {
  {KV_DISASM_FINAL, &Ia_por_Pq_Qq}, {KV_DISASM_FINAL, &Ia_por_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fec[4] = {
  {KV_DISASM_FINAL, &Ia_paddsb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_paddsb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fed[4] = {
  {KV_DISASM_FINAL, &Ia_paddsw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_paddsw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fee[4] = {
  {KV_DISASM_FINAL, &Ia_pmaxsw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pmaxsw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fef[4] = {
  {KV_DISASM_FINAL, &Ia_pxor_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pxor_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ff1[4] = {
  {KV_DISASM_FINAL, &Ia_psllw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psllw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ff2[4] = {
  {KV_DISASM_FINAL, &Ia_pslld_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pslld_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ff3[4] = {
  {KV_DISASM_FINAL, &Ia_psllq_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psllq_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ff4[4] = {
  {KV_DISASM_FINAL, &Ia_pmuludq_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pmuludq_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ff5[4] = {
  {KV_DISASM_FINAL, &Ia_pmaddwd_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pmaddwd_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ff6[4] = {
  {KV_DISASM_FINAL, &Ia_psadbw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psadbw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ff8[4] = {
  {KV_DISASM_FINAL, &Ia_psubb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psubb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ff9[4] = {
  {KV_DISASM_FINAL, &Ia_psubw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psubw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ffa[4] = {
  {KV_DISASM_FINAL, &Ia_psubd_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psubd_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ffb[4] = {
  {KV_DISASM_FINAL, &Ia_psubq_Pq_Qq}, {KV_DISASM_FINAL, &Ia_psubq_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ffc[4] = {
  {KV_DISASM_FINAL, &Ia_paddb_Pq_Qq}, {KV_DISASM_FINAL, &Ia_paddb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ffd[4] = {
  {KV_DISASM_FINAL, &Ia_paddw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_paddw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ffe[4] = {
  {KV_DISASM_FINAL, &Ia_paddd_Pq_Qq}, {KV_DISASM_FINAL, &Ia_paddd_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f6e[4] = {
  {KV_DISASM_FINAL, &Ia_movd_Pq_Ed}, {KV_DISASM_FINAL, &Ia_movd_Vdq_Ed}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f6eQ[4] = {
  {KV_DISASM_FINAL, &Ia_movq_Pq_Eq}, {KV_DISASM_FINAL, &Ia_movq_Vdq_Eq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f6f[4] = {
  {KV_DISASM_FINAL, &Ia_movq_Pq_Qq}, {KV_DISASM_FINAL, &Ia_movdqa_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_movdqu_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f70[4] = {
  {KV_DISASM_FINAL, &Ia_pshufw_Pq_Qq_Ib}, {KV_DISASM_FINAL, &Ia_pshufd_Vdq_Wdq_Ib}, {KV_DISASM_FINAL, &Ia_pshufhw_Vdq_Wdq_Ib}, {KV_DISASM_FINAL, &Ia_pshuflw_Vdq_Wdq_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f78[4] = {
  {KV_DISASM_FINAL, &Ia_vmread_Ed_Gd}, {KV_DISASM_GROUP_RM, KvDisasmGroupRmEXTRQ}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_insertq_Vdq_Udq_IbIb},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f78Q[4] = {
  {KV_DISASM_FINAL, &Ia_vmread_Eq_Gq}, {KV_DISASM_GROUP_RM, KvDisasmGroupRmEXTRQ}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_insertq_Vdq_Udq_IbIb},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f79[4] = {
  {KV_DISASM_FINAL, &Ia_vmwrite_Gd_Ed}, {KV_DISASM_FINAL, &Ia_extrq_Vdq_Udq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_insertq_Vdq_Udq},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f79Q[4] = {
  {KV_DISASM_FINAL, &Ia_vmwrite_Gq_Eq}, {KV_DISASM_FINAL, &Ia_extrq_Vdq_Udq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_insertq_Vdq_Udq},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f7c[4] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_haddpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_haddps_Vps_Wps},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f7d[4] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_hsubpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_hsubps_Vps_Wps},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f7e[4] = {
  {KV_DISASM_FINAL, &Ia_movd_Ed_Pq}, {KV_DISASM_FINAL, &Ia_movd_Ed_Vd}, {KV_DISASM_FINAL, &Ia_movq_Vq_Wq}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f7eQ[4] = {
  {KV_DISASM_FINAL, &Ia_movq_Eq_Pq}, {KV_DISASM_FINAL, &Ia_movq_Eq_Vq}, {KV_DISASM_FINAL, &Ia_movq_Vq_Wq}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0f7f[4] = {
  {KV_DISASM_FINAL, &Ia_movq_Qq_Pq}, {KV_DISASM_FINAL, &Ia_movdqa_Wdq_Vdq}, {KV_DISASM_FINAL, &Ia_movdqu_Wdq_Vdq}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fc2[4] = {
  {KV_DISASM_FINAL, &Ia_cmpps_Vps_Wps_Ib}, {KV_DISASM_FINAL, &Ia_cmppd_Vpd_Wpd_Ib}, {KV_DISASM_FINAL, &Ia_cmpss_Vss_Wss_Ib}, {KV_DISASM_FINAL, &Ia_cmpsd_Vsd_Wsd_Ib},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fc3[4] = {
  {KV_DISASM_FINAL, &Ia_movnti_Md_Gd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fc3Q[4] = {
  {KV_DISASM_FINAL, &Ia_movntiq_Mq_Gq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fc4[4] = {
  {KV_DISASM_FINAL, &Ia_pinsrw_Pq_Ew_Ib}, {KV_DISASM_FINAL, &Ia_pinsrw_Vdq_Ew_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fc5[4] = {
  {KV_DISASM_FINAL, &Ia_pextrw_Gd_Nq_Ib}, {KV_DISASM_FINAL, &Ia_pextrw_Gd_Udq_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fc6[4] = {
  {KV_DISASM_FINAL, &Ia_shufps_Vps_Wps_Ib}, {KV_DISASM_FINAL, &Ia_shufpd_Vpd_Wpd_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fd0[4] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_addsubpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_addsubps_Vps_Wps},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fd6[4] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_movq_Wq_Vq}, {KV_DISASM_FINAL, &Ia_movq2dq_Vdq_Qq}, {KV_DISASM_FINAL, &Ia_movdq2q_Pq_Udq},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fd7[4] = {
  {KV_DISASM_FINAL, &Ia_pmovmskb_Gd_Nq}, {KV_DISASM_FINAL, &Ia_pmovmskb_Gd_Udq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fe6[4] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_cvttpd2dq_Vq_Wpd}, {KV_DISASM_FINAL, &Ia_cvtdq2pd_Vpd_Wq}, {KV_DISASM_FINAL, &Ia_cvtpd2dq_Vq_Wpd},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0fe7[4] = {
  {KV_DISASM_FINAL, &Ia_movntq_Mq_Pq}, {KV_DISASM_FINAL, &Ia_movntdq_Mdq_Vdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasmGroupSSE_0ff7[4] = {
  {KV_DISASM_FINAL, &Ia_maskmovq_Pq_Nq}, {KV_DISASM_FINAL, &Ia_maskmovdqu_Vdq_Udq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};

// 3DNow! suffixes.
extern const KvDisasmOpcodeTable_t KvDisasm3DNowGroup[256] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pi2fw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pi2fd_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pf2iw_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pf2id_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_pfnacc_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_pfpnacc_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pfcmpge_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pfmin_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_pfrcp_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pfrsqrt_Pq_Qq},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_pfsub_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_pfadd_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pfcmpgt_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pfmax_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_pfrcpit1_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pfrsqit1_Pq_Qq},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_pfsubr_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_pfacc_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pfcmpeq_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pfmul_Pq_Qq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_pfrcpit2_Pq_Qq}, {KV_DISASM_FINAL, &Ia_pmulhrw_Pq_Qq},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_pswapd_Pq_Qq},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_pavgb_Pq_Qq},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};

// Three-byte opcodes.
static const KvDisasmOpcodeTable_t KvDisasm3ByteOpTable0f38[256] = {
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3800}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3801}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3802}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3803},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3804}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3805}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3806}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3807},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3808}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3809}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f380a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f380b},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_66, &Ia_pblendvb_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_66, &Ia_blendvps_Vps_Wps}, {KV_DISASM_PREFIX_66, &Ia_blendvpd_Vpd_Wpd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_PREFIX_66, &Ia_ptest_Vdq_Wdq},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f381c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f381d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f381e}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_66, &Ia_pmovsxbw_Vdq_Wq}, {KV_DISASM_PREFIX_66, &Ia_pmovsxbd_Vdq_Wd}, {KV_DISASM_PREFIX_66, &Ia_pmovsxbq_Vdq_Ww}, {KV_DISASM_PREFIX_66, &Ia_pmovsxwd_Vdq_Wq},
  {KV_DISASM_PREFIX_66, &Ia_pmovsxwq_Vdq_Wd}, {KV_DISASM_PREFIX_66, &Ia_pmovsxdq_Vdq_Wq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_66, &Ia_pmuldq_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_pcmpeqq_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_movntdqa_Vdq_Mdq}, {KV_DISASM_PREFIX_66, &Ia_packusdw_Vdq_Wdq},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_66, &Ia_pmovzxbw_Vdq_Wq}, {KV_DISASM_PREFIX_66, &Ia_pmovzxbd_Vdq_Wd}, {KV_DISASM_PREFIX_66, &Ia_pmovzxbq_Vdq_Ww}, {KV_DISASM_PREFIX_66, &Ia_pmovzxwd_Vdq_Wq},
  {KV_DISASM_PREFIX_66, &Ia_pmovzxwq_Vdq_Wd}, {KV_DISASM_PREFIX_66, &Ia_pmovzxdq_Vdq_Wq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_PREFIX_66, &Ia_pcmpgtq_Vdq_Wdq},
  {KV_DISASM_PREFIX_66, &Ia_pminsb_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_pminsd_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_pminuw_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_pminud_Vdq_Wdq},
  {KV_DISASM_PREFIX_66, &Ia_pmaxsb_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_pmaxsd_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_pmaxuw_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_pmaxud_Vdq_Wdq},
  {KV_DISASM_PREFIX_66, &Ia_pmulld_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_phminposuw_Vdq_Wdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_66, &Ia_invept_Gy_Mdq}, {KV_DISASM_PREFIX_66, &Ia_invvpid_Gy_Mdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_PREFIX_66, &Ia_aesimc_Vdq_Wdq},
  {KV_DISASM_PREFIX_66, &Ia_aesenc_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_aesenclast_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_aesdec_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_aesdeclast_Vdq_Wdq},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f38f0}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f38f1}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};
static const KvDisasmOpcodeTable_t KvDisasm3ByteOpTable0f3a[256] = {
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_66, &Ia_roundps_Vps_Wps_Ib}, {KV_DISASM_PREFIX_66, &Ia_roundpd_Vpd_Wpd_Ib}, {KV_DISASM_PREFIX_66, &Ia_roundss_Vss_Wss_Ib}, {KV_DISASM_PREFIX_66, &Ia_roundsd_Vsd_Wsd_Ib},
  {KV_DISASM_PREFIX_66, &Ia_blendps_Vps_Wps_Ib}, {KV_DISASM_PREFIX_66, &Ia_blendpd_Vpd_Wpd_Ib}, {KV_DISASM_PREFIX_66, &Ia_pblendw_Vdq_Wdq_Ib}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3a0f},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_66, &Ia_pextrb_Ebd_Vdq_Ib}, {KV_DISASM_PREFIX_66, &Ia_pextrw_Ewd_Vdq_Ib}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3a16}, {KV_DISASM_PREFIX_66, &Ia_extractps_Ed_Vdq_Ib},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_66, &Ia_pinsrb_Vdq_Ed_Ib}, {KV_DISASM_PREFIX_66, &Ia_insertps_Vps_Wss_Ib}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f3a22}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_66, &Ia_dpps_Vps_Wps_Ib}, {KV_DISASM_PREFIX_66, &Ia_dppd_Vpd_Wpd_Ib}, {KV_DISASM_PREFIX_66, &Ia_mpsadbw_Vdq_Wdq_Ib}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_66, &Ia_pclmulqdq_Vdq_Wdq_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_66, &Ia_pcmpestrm_Vdq_Wdq_Ib}, {KV_DISASM_PREFIX_66, &Ia_pcmpestri_Vdq_Wdq_Ib}, {KV_DISASM_PREFIX_66, &Ia_pcmpistrm_Vdq_Wdq_Ib}, {KV_DISASM_PREFIX_66, &Ia_pcmpistri_Vdq_Wdq_Ib},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_PREFIX_66, &Ia_aeskeygenassist_Vdq_Wdq_Ib},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
};

// x87 register forms: (opcode - 0xD8) * 64 + (ModRM & 0x3f).
#define KV_FP(r) r
extern const KvDisasmOpcodeInfo_t KvDisasmOpcodeInfoFP[512] = {
  Ia_fadd_ST0_STi, Ia_fadd_ST0_STi, Ia_fadd_ST0_STi, Ia_fadd_ST0_STi,
  Ia_fadd_ST0_STi, Ia_fadd_ST0_STi, Ia_fadd_ST0_STi, Ia_fadd_ST0_STi,
  Ia_fmul_ST0_STi, Ia_fmul_ST0_STi, Ia_fmul_ST0_STi, Ia_fmul_ST0_STi,
  Ia_fmul_ST0_STi, Ia_fmul_ST0_STi, Ia_fmul_ST0_STi, Ia_fmul_ST0_STi,
  Ia_fcom_STi, Ia_fcom_STi, Ia_fcom_STi, Ia_fcom_STi,
  Ia_fcom_STi, Ia_fcom_STi, Ia_fcom_STi, Ia_fcom_STi,
  Ia_fcomp_STi, Ia_fcomp_STi, Ia_fcomp_STi, Ia_fcomp_STi,
  Ia_fcomp_STi, Ia_fcomp_STi, Ia_fcomp_STi, Ia_fcomp_STi,
  Ia_fsub_ST0_STi, Ia_fsub_ST0_STi, Ia_fsub_ST0_STi, Ia_fsub_ST0_STi,
  Ia_fsub_ST0_STi, Ia_fsub_ST0_STi, Ia_fsub_ST0_STi, Ia_fsub_ST0_STi,
  Ia_fsubr_ST0_STi, Ia_fsubr_ST0_STi, Ia_fsubr_ST0_STi, Ia_fsubr_ST0_STi,
  Ia_fsubr_ST0_STi, Ia_fsubr_ST0_STi, Ia_fsubr_ST0_STi, Ia_fsubr_ST0_STi,
  Ia_fdiv_ST0_STi, Ia_fdiv_ST0_STi, Ia_fdiv_ST0_STi, Ia_fdiv_ST0_STi,
  Ia_fdiv_ST0_STi, Ia_fdiv_ST0_STi, Ia_fdiv_ST0_STi, Ia_fdiv_ST0_STi,
  Ia_fdivr_ST0_STi, Ia_fdivr_ST0_STi, Ia_fdivr_ST0_STi, Ia_fdivr_ST0_STi,
  Ia_fdivr_ST0_STi, Ia_fdivr_ST0_STi, Ia_fdivr_ST0_STi, Ia_fdivr_ST0_STi,
  Ia_fld_STi, Ia_fld_STi, Ia_fld_STi, Ia_fld_STi,
  Ia_fld_STi, Ia_fld_STi, Ia_fld_STi, Ia_fld_STi,
  Ia_fxch, Ia_fxch, Ia_fxch, Ia_fxch,
  Ia_fxch, Ia_fxch, Ia_fxch, Ia_fxch,
  Ia_fnop, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi,
  Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi,
  Ia_fchs, Ia_fabs, Ia_Invalid, Ia_Invalid,
  Ia_ftst, Ia_fxam, Ia_Invalid, Ia_Invalid,
  Ia_fld1, Ia_fldl2t, Ia_fldl2e, Ia_fldpi,
  Ia_fldlg2, Ia_fldln2, Ia_fldz, Ia_Invalid,
  Ia_f2xm1, Ia_fyl2x, Ia_fptan, Ia_fpatan,
  Ia_fxtract, Ia_fprem1, Ia_fdecstp, Ia_fincstp,
  Ia_fprem, Ia_fyl2xp1, Ia_fsqrt, Ia_fsincos,
  Ia_frndint, Ia_fscale, Ia_fsin, Ia_fcos,
  Ia_fcmovb_ST0_STi, Ia_fcmovb_ST0_STi, Ia_fcmovb_ST0_STi, Ia_fcmovb_ST0_STi,
  Ia_fcmovb_ST0_STi, Ia_fcmovb_ST0_STi, Ia_fcmovb_ST0_STi, Ia_fcmovb_ST0_STi,
  Ia_fcmove_ST0_STi, Ia_fcmove_ST0_STi, Ia_fcmove_ST0_STi, Ia_fcmove_ST0_STi,
  Ia_fcmove_ST0_STi, Ia_fcmove_ST0_STi, Ia_fcmove_ST0_STi, Ia_fcmove_ST0_STi,
  Ia_fcmovbe_ST0_STi, Ia_fcmovbe_ST0_STi, Ia_fcmovbe_ST0_STi, Ia_fcmovbe_ST0_STi,
  Ia_fcmovbe_ST0_STi, Ia_fcmovbe_ST0_STi, Ia_fcmovbe_ST0_STi, Ia_fcmovbe_ST0_STi,
  Ia_fcmovu_ST0_STi, Ia_fcmovu_ST0_STi, Ia_fcmovu_ST0_STi, Ia_fcmovu_ST0_STi,
  Ia_fcmovu_ST0_STi, Ia_fcmovu_ST0_STi, Ia_fcmovu_ST0_STi, Ia_fcmovu_ST0_STi,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_fucompp, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_fcmovnb_ST0_STi, Ia_fcmovnb_ST0_STi, Ia_fcmovnb_ST0_STi, Ia_fcmovnb_ST0_STi,
  Ia_fcmovnb_ST0_STi, Ia_fcmovnb_ST0_STi, Ia_fcmovnb_ST0_STi, Ia_fcmovnb_ST0_STi,
  Ia_fcmovne_ST0_STi, Ia_fcmovne_ST0_STi, Ia_fcmovne_ST0_STi, Ia_fcmovne_ST0_STi,
  Ia_fcmovne_ST0_STi, Ia_fcmovne_ST0_STi, Ia_fcmovne_ST0_STi, Ia_fcmovne_ST0_STi,
  Ia_fcmovnbe_ST0_STi, Ia_fcmovnbe_ST0_STi, Ia_fcmovnbe_ST0_STi, Ia_fcmovnbe_ST0_STi,
  Ia_fcmovnbe_ST0_STi, Ia_fcmovnbe_ST0_STi, Ia_fcmovnbe_ST0_STi, Ia_fcmovnbe_ST0_STi,
  Ia_fcmovnu_ST0_STi, Ia_fcmovnu_ST0_STi, Ia_fcmovnu_ST0_STi, Ia_fcmovnu_ST0_STi,
  Ia_fcmovnu_ST0_STi, Ia_fcmovnu_ST0_STi, Ia_fcmovnu_ST0_STi, Ia_fcmovnu_ST0_STi,
  Ia_feni, Ia_fdisi, Ia_fnclex, Ia_fninit,
  Ia_fsetpm, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_fucomi_ST0_STi, Ia_fucomi_ST0_STi, Ia_fucomi_ST0_STi, Ia_fucomi_ST0_STi,
  Ia_fucomi_ST0_STi, Ia_fucomi_ST0_STi, Ia_fucomi_ST0_STi, Ia_fucomi_ST0_STi,
  Ia_fcomi_ST0_STi, Ia_fcomi_ST0_STi, Ia_fcomi_ST0_STi, Ia_fcomi_ST0_STi,
  Ia_fcomi_ST0_STi, Ia_fcomi_ST0_STi, Ia_fcomi_ST0_STi, Ia_fcomi_ST0_STi,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_fadd_STi_ST0, Ia_fadd_STi_ST0, Ia_fadd_STi_ST0, Ia_fadd_STi_ST0,
  Ia_fadd_STi_ST0, Ia_fadd_STi_ST0, Ia_fadd_STi_ST0, Ia_fadd_STi_ST0,
  Ia_fmul_STi_ST0, Ia_fmul_STi_ST0, Ia_fmul_STi_ST0, Ia_fmul_STi_ST0,
  Ia_fmul_STi_ST0, Ia_fmul_STi_ST0, Ia_fmul_STi_ST0, Ia_fmul_STi_ST0,
  Ia_fcom_STi, Ia_fcom_STi, Ia_fcom_STi, Ia_fcom_STi,
  Ia_fcom_STi, Ia_fcom_STi, Ia_fcom_STi, Ia_fcom_STi,
  Ia_fcomp_STi, Ia_fcomp_STi, Ia_fcomp_STi, Ia_fcomp_STi,
  Ia_fcomp_STi, Ia_fcomp_STi, Ia_fcomp_STi, Ia_fcomp_STi,
  Ia_fsubr_STi_ST0, Ia_fsubr_STi_ST0, Ia_fsubr_STi_ST0, Ia_fsubr_STi_ST0,
  Ia_fsubr_STi_ST0, Ia_fsubr_STi_ST0, Ia_fsubr_STi_ST0, Ia_fsubr_STi_ST0,
  Ia_fsub_STi_ST0, Ia_fsub_STi_ST0, Ia_fsub_STi_ST0, Ia_fsub_STi_ST0,
  Ia_fsub_STi_ST0, Ia_fsub_STi_ST0, Ia_fsub_STi_ST0, Ia_fsub_STi_ST0,
  Ia_fdivr_STi_ST0, Ia_fdivr_STi_ST0, Ia_fdivr_STi_ST0, Ia_fdivr_STi_ST0,
  Ia_fdivr_STi_ST0, Ia_fdivr_STi_ST0, Ia_fdivr_STi_ST0, Ia_fdivr_STi_ST0,
  Ia_fdiv_STi_ST0, Ia_fdiv_STi_ST0, Ia_fdiv_STi_ST0, Ia_fdiv_STi_ST0,
  Ia_fdiv_STi_ST0, Ia_fdiv_STi_ST0, Ia_fdiv_STi_ST0, Ia_fdiv_STi_ST0,
  Ia_ffree_STi, Ia_ffree_STi, Ia_ffree_STi, Ia_ffree_STi,
  Ia_ffree_STi, Ia_ffree_STi, Ia_ffree_STi, Ia_ffree_STi,
  Ia_fxch, Ia_fxch, Ia_fxch, Ia_fxch,
  Ia_fxch, Ia_fxch, Ia_fxch, Ia_fxch,
  Ia_fst_STi, Ia_fst_STi, Ia_fst_STi, Ia_fst_STi,
  Ia_fst_STi, Ia_fst_STi, Ia_fst_STi, Ia_fst_STi,
  Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi,
  Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi,
  Ia_fucom_STi, Ia_fucom_STi, Ia_fucom_STi, Ia_fucom_STi,
  Ia_fucom_STi, Ia_fucom_STi, Ia_fucom_STi, Ia_fucom_STi,
  Ia_fucomp_STi, Ia_fucomp_STi, Ia_fucomp_STi, Ia_fucomp_STi,
  Ia_fucomp_STi, Ia_fucomp_STi, Ia_fucomp_STi, Ia_fucomp_STi,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_faddp_STi_ST0, Ia_faddp_STi_ST0, Ia_faddp_STi_ST0, Ia_faddp_STi_ST0,
  Ia_faddp_STi_ST0, Ia_faddp_STi_ST0, Ia_faddp_STi_ST0, Ia_faddp_STi_ST0,
  Ia_fmulp_STi_ST0, Ia_fmulp_STi_ST0, Ia_fmulp_STi_ST0, Ia_fmulp_STi_ST0,
  Ia_fmulp_STi_ST0, Ia_fmulp_STi_ST0, Ia_fmulp_STi_ST0, Ia_fmulp_STi_ST0,
  Ia_fcomp_STi, Ia_fcomp_STi, Ia_fcomp_STi, Ia_fcomp_STi,
  Ia_fcomp_STi, Ia_fcomp_STi, Ia_fcomp_STi, Ia_fcomp_STi,
  Ia_Invalid, Ia_fcompp, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_fsubrp_STi_ST0, Ia_fsubrp_STi_ST0, Ia_fsubrp_STi_ST0, Ia_fsubrp_STi_ST0,
  Ia_fsubrp_STi_ST0, Ia_fsubrp_STi_ST0, Ia_fsubrp_STi_ST0, Ia_fsubrp_STi_ST0,
  Ia_fsubp_STi_ST0, Ia_fsubp_STi_ST0, Ia_fsubp_STi_ST0, Ia_fsubp_STi_ST0,
  Ia_fsubp_STi_ST0, Ia_fsubp_STi_ST0, Ia_fsubp_STi_ST0, Ia_fsubp_STi_ST0,
  Ia_fdivrp_STi_ST0, Ia_fdivrp_STi_ST0, Ia_fdivrp_STi_ST0, Ia_fdivrp_STi_ST0,
  Ia_fdivrp_STi_ST0, Ia_fdivrp_STi_ST0, Ia_fdivrp_STi_ST0, Ia_fdivrp_STi_ST0,
  Ia_fdivp_STi_ST0, Ia_fdivp_STi_ST0, Ia_fdivp_STi_ST0, Ia_fdivp_STi_ST0,
  Ia_fdivp_STi_ST0, Ia_fdivp_STi_ST0, Ia_fdivp_STi_ST0, Ia_fdivp_STi_ST0,
  Ia_ffreep_STi, Ia_ffreep_STi, Ia_ffreep_STi, Ia_ffreep_STi,
  Ia_ffreep_STi, Ia_ffreep_STi, Ia_ffreep_STi, Ia_ffreep_STi,
  Ia_fxch, Ia_fxch, Ia_fxch, Ia_fxch,
  Ia_fxch, Ia_fxch, Ia_fxch, Ia_fxch,
  Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi,
  Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi,
  Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi,
  Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi, Ia_fstp_STi,
  Ia_fnstsw_AX, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_fucomip_ST0_STi, Ia_fucomip_ST0_STi, Ia_fucomip_ST0_STi, Ia_fucomip_ST0_STi,
  Ia_fucomip_ST0_STi, Ia_fucomip_ST0_STi, Ia_fucomip_ST0_STi, Ia_fucomip_ST0_STi,
  Ia_fcomip_ST0_STi, Ia_fcomip_ST0_STi, Ia_fcomip_ST0_STi, Ia_fcomip_ST0_STi,
  Ia_fcomip_ST0_STi, Ia_fcomip_ST0_STi, Ia_fcomip_ST0_STi, Ia_fcomip_ST0_STi,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
  Ia_Invalid, Ia_Invalid, Ia_Invalid, Ia_Invalid,
};

// Main tables.
extern const KvDisasmOpcodeTable_t KvDisasmOpcodes16[512] = {
  {KV_DISASM_FINAL, &Ia_addb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_addw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_addb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_addw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_addb_AL_Ib}, {KV_DISASM_FINAL, &Ia_addw_AX_Iw}, {KV_DISASM_FINAL, &Ia_pushw_ES}, {KV_DISASM_FINAL, &Ia_popw_ES},
  {KV_DISASM_FINAL, &Ia_orb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_orw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_orb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_orw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_orb_AL_Ib}, {KV_DISASM_FINAL, &Ia_orw_AX_Iw}, {KV_DISASM_FINAL, &Ia_pushw_CS}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_adcb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_adcw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_adcb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_adcw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_adcb_AL_Ib}, {KV_DISASM_FINAL, &Ia_adcw_AX_Iw}, {KV_DISASM_FINAL, &Ia_pushw_SS}, {KV_DISASM_FINAL, &Ia_popw_SS},
  {KV_DISASM_FINAL, &Ia_sbbb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_sbbw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_sbbb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_sbbw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_sbbb_AL_Ib}, {KV_DISASM_FINAL, &Ia_sbbw_AX_Iw}, {KV_DISASM_FINAL, &Ia_pushw_DS}, {KV_DISASM_FINAL, &Ia_popw_DS},
  {KV_DISASM_FINAL, &Ia_andb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_andw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_andb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_andw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_andb_AL_Ib}, {KV_DISASM_FINAL, &Ia_andw_AX_Iw}, {KV_DISASM_FINAL, &Ia_prefix_es}, {KV_DISASM_FINAL, &Ia_daa},
  {KV_DISASM_FINAL, &Ia_subb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_subw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_subb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_subw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_subb_AL_Ib}, {KV_DISASM_FINAL, &Ia_subw_AX_Iw}, {KV_DISASM_FINAL, &Ia_prefix_cs}, {KV_DISASM_FINAL, &Ia_das},
  {KV_DISASM_FINAL, &Ia_xorb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xorw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_xorb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_xorw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_xorb_AL_Ib}, {KV_DISASM_FINAL, &Ia_xorw_AX_Iw}, {KV_DISASM_FINAL, &Ia_prefix_ss}, {KV_DISASM_FINAL, &Ia_aaa},
  {KV_DISASM_FINAL, &Ia_cmpb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_cmpw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_cmpb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_cmpw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_cmpb_AL_Ib}, {KV_DISASM_FINAL, &Ia_cmpw_AX_Iw}, {KV_DISASM_FINAL, &Ia_prefix_ds}, {KV_DISASM_FINAL, &Ia_aas},
  {KV_DISASM_FINAL, &Ia_incw_RX}, {KV_DISASM_FINAL, &Ia_incw_RX}, {KV_DISASM_FINAL, &Ia_incw_RX}, {KV_DISASM_FINAL, &Ia_incw_RX},
  {KV_DISASM_FINAL, &Ia_incw_RX}, {KV_DISASM_FINAL, &Ia_incw_RX}, {KV_DISASM_FINAL, &Ia_incw_RX}, {KV_DISASM_FINAL, &Ia_incw_RX},
  {KV_DISASM_FINAL, &Ia_decw_RX}, {KV_DISASM_FINAL, &Ia_decw_RX}, {KV_DISASM_FINAL, &Ia_decw_RX}, {KV_DISASM_FINAL, &Ia_decw_RX},
  {KV_DISASM_FINAL, &Ia_decw_RX}, {KV_DISASM_FINAL, &Ia_decw_RX}, {KV_DISASM_FINAL, &Ia_decw_RX}, {KV_DISASM_FINAL, &Ia_decw_RX},
  {KV_DISASM_FINAL, &Ia_pushw_RX}, {KV_DISASM_FINAL, &Ia_pushw_RX}, {KV_DISASM_FINAL, &Ia_pushw_RX}, {KV_DISASM_FINAL, &Ia_pushw_RX},
  {KV_DISASM_FINAL, &Ia_pushw_RX}, {KV_DISASM_FINAL, &Ia_pushw_RX}, {KV_DISASM_FINAL, &Ia_pushw_RX}, {KV_DISASM_FINAL, &Ia_pushw_RX},
  {KV_DISASM_FINAL, &Ia_popw_RX}, {KV_DISASM_FINAL, &Ia_popw_RX}, {KV_DISASM_FINAL, &Ia_popw_RX}, {KV_DISASM_FINAL, &Ia_popw_RX},
  {KV_DISASM_FINAL, &Ia_popw_RX}, {KV_DISASM_FINAL, &Ia_popw_RX}, {KV_DISASM_FINAL, &Ia_popw_RX}, {KV_DISASM_FINAL, &Ia_popw_RX},
  {KV_DISASM_FINAL, &Ia_pushaw}, {KV_DISASM_FINAL, &Ia_popaw}, {KV_DISASM_FINAL, &Ia_boundw_Gw_Ma}, {KV_DISASM_FINAL, &Ia_arpl_Ew_Gw},
  {KV_DISASM_FINAL, &Ia_prefix_fs}, {KV_DISASM_FINAL, &Ia_prefix_gs}, {KV_DISASM_FINAL, &Ia_prefix_osize}, {KV_DISASM_FINAL, &Ia_prefix_asize},
  {KV_DISASM_FINAL, &Ia_pushw_Iw}, {KV_DISASM_FINAL, &Ia_imulw_Gw_Ew_Iw}, {KV_DISASM_FINAL, &Ia_pushw_sIb}, {KV_DISASM_FINAL, &Ia_imulw_Gw_Ew_sIb},
  {KV_DISASM_FINAL, &Ia_insb_Yb_DX}, {KV_DISASM_FINAL, &Ia_insw_Yw_DX}, {KV_DISASM_FINAL, &Ia_outsb_DX_Xb}, {KV_DISASM_FINAL, &Ia_outsw_DX_Xw},
  {KV_DISASM_FINAL, &Ia_jo_Jb}, {KV_DISASM_FINAL, &Ia_jno_Jb}, {KV_DISASM_FINAL, &Ia_jb_Jb}, {KV_DISASM_FINAL, &Ia_jnb_Jb},
  {KV_DISASM_FINAL, &Ia_jz_Jb}, {KV_DISASM_FINAL, &Ia_jnz_Jb}, {KV_DISASM_FINAL, &Ia_jbe_Jb}, {KV_DISASM_FINAL, &Ia_jnbe_Jb},
  {KV_DISASM_FINAL, &Ia_js_Jb}, {KV_DISASM_FINAL, &Ia_jns_Jb}, {KV_DISASM_FINAL, &Ia_jp_Jb}, {KV_DISASM_FINAL, &Ia_jnp_Jb},
  {KV_DISASM_FINAL, &Ia_jl_Jb}, {KV_DISASM_FINAL, &Ia_jnl_Jb}, {KV_DISASM_FINAL, &Ia_jle_Jb}, {KV_DISASM_FINAL, &Ia_jnle_Jb},
  {KV_DISASM_GROUPN, KvDisasmGroupG1EbIb}, {KV_DISASM_GROUPN, KvDisasmGroupG1EwIw}, {KV_DISASM_GROUPN, KvDisasmGroupG1EbIb}, {KV_DISASM_GROUPN, KvDisasmGroupG1EwIb},
  {KV_DISASM_FINAL, &Ia_testb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_testw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_xchgb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xchgw_Ew_Gw},
  {KV_DISASM_FINAL, &Ia_movb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_movw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_movb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_movw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_movw_Ew_Sw}, {KV_DISASM_FINAL, &Ia_leaw_Gw_Mw}, {KV_DISASM_FINAL, &Ia_movw_Sw_Ew}, {KV_DISASM_FINAL, &Ia_popw_Ew},
  {KV_DISASM_FINAL, &Ia_xchgw_RX_AX}, {KV_DISASM_FINAL, &Ia_xchgw_RX_AX}, {KV_DISASM_FINAL, &Ia_xchgw_RX_AX}, {KV_DISASM_FINAL, &Ia_xchgw_RX_AX},
  {KV_DISASM_FINAL, &Ia_xchgw_RX_AX}, {KV_DISASM_FINAL, &Ia_xchgw_RX_AX}, {KV_DISASM_FINAL, &Ia_xchgw_RX_AX}, {KV_DISASM_FINAL, &Ia_xchgw_RX_AX},
  {KV_DISASM_FINAL, &Ia_cbw}, {KV_DISASM_FINAL, &Ia_cwd}, {KV_DISASM_FINAL, &Ia_lcall_Apw}, {KV_DISASM_FINAL, &Ia_fwait},
  {KV_DISASM_FINAL, &Ia_pushfw}, {KV_DISASM_FINAL, &Ia_popfw}, {KV_DISASM_FINAL, &Ia_sahf}, {KV_DISASM_FINAL, &Ia_lahf},
  {KV_DISASM_FINAL, &Ia_movb_AL_Ob}, {KV_DISASM_FINAL, &Ia_movw_AX_Ow}, {KV_DISASM_FINAL, &Ia_movb_Ob_AL}, {KV_DISASM_FINAL, &Ia_movw_Ow_AX},
  {KV_DISASM_FINAL, &Ia_movsb_Yb_Xb}, {KV_DISASM_FINAL, &Ia_movsw_Yw_Xw}, {KV_DISASM_FINAL, &Ia_cmpsb_Yb_Xb}, {KV_DISASM_FINAL, &Ia_cmpsw_Yw_Xw},
  {KV_DISASM_FINAL, &Ia_testb_AL_Ib}, {KV_DISASM_FINAL, &Ia_testw_AX_Iw}, {KV_DISASM_FINAL, &Ia_stosb_Yb_AL}, {KV_DISASM_FINAL, &Ia_stosw_Yw_AX},
  {KV_DISASM_FINAL, &Ia_lodsb_AL_Xb}, {KV_DISASM_FINAL, &Ia_lodsw_AX_Xw}, {KV_DISASM_FINAL, &Ia_scasb_Yb_AL}, {KV_DISASM_FINAL, &Ia_scasw_Yw_AX},
  {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib},
  {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib},
  {KV_DISASM_FINAL, &Ia_movw_RX_Iw}, {KV_DISASM_FINAL, &Ia_movw_RX_Iw}, {KV_DISASM_FINAL, &Ia_movw_RX_Iw}, {KV_DISASM_FINAL, &Ia_movw_RX_Iw},
  {KV_DISASM_FINAL, &Ia_movw_RX_Iw}, {KV_DISASM_FINAL, &Ia_movw_RX_Iw}, {KV_DISASM_FINAL, &Ia_movw_RX_Iw}, {KV_DISASM_FINAL, &Ia_movw_RX_Iw},
  {KV_DISASM_GROUPN, KvDisasmGroupG2Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG2Ew}, {KV_DISASM_FINAL, &Ia_ret_Iw}, {KV_DISASM_FINAL, &Ia_ret},
  {KV_DISASM_FINAL, &Ia_lesw_Gw_Mp}, {KV_DISASM_FINAL, &Ia_ldsw_Gw_Mp}, {KV_DISASM_GROUPN, KvDisasmGroupG11Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG11Ew},
  {KV_DISASM_FINAL, &Ia_enter}, {KV_DISASM_FINAL, &Ia_leave}, {KV_DISASM_FINAL, &Ia_lret_Iw}, {KV_DISASM_FINAL, &Ia_lret},
  {KV_DISASM_FINAL, &Ia_int3}, {KV_DISASM_FINAL, &Ia_int_Ib}, {KV_DISASM_FINAL, &Ia_into}, {KV_DISASM_FINAL, &Ia_iretw},
  {KV_DISASM_GROUPN, KvDisasmGroupG2EbI1}, {KV_DISASM_GROUPN, KvDisasmGroupG2EwI1}, {KV_DISASM_GROUPN, KvDisasmGroupG2EbCL}, {KV_DISASM_GROUPN, KvDisasmGroupG2EwCL},
  {KV_DISASM_FINAL, &Ia_aam}, {KV_DISASM_FINAL, &Ia_aad}, {KV_DISASM_FINAL, &Ia_salc}, {KV_DISASM_FINAL, &Ia_xlat},
  {KV_DISASM_FPGROUP, KvDisasmFPGroupD8}, {KV_DISASM_FPGROUP, KvDisasmFPGroupD9}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDA}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDB},
  {KV_DISASM_FPGROUP, KvDisasmFPGroupDC}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDD}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDE}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDF},
  {KV_DISASM_FINAL, &Ia_loopne_Jb}, {KV_DISASM_FINAL, &Ia_loope_Jb}, {KV_DISASM_FINAL, &Ia_loop_Jb}, {KV_DISASM_FINAL, &Ia_jcxz_Jb},
  {KV_DISASM_FINAL, &Ia_inb_AL_Ib}, {KV_DISASM_FINAL, &Ia_inw_AX_Ib}, {KV_DISASM_FINAL, &Ia_outb_Ib_AL}, {KV_DISASM_FINAL, &Ia_outw_Ib_AX},
  {KV_DISASM_FINAL, &Ia_call_Jw}, {KV_DISASM_FINAL, &Ia_jmp_Jw}, {KV_DISASM_FINAL, &Ia_ljmp_Apw}, {KV_DISASM_FINAL, &Ia_jmp_Jb},
  {KV_DISASM_FINAL, &Ia_inb_AL_DX}, {KV_DISASM_FINAL, &Ia_inw_AX_DX}, {KV_DISASM_FINAL, &Ia_outb_DX_AL}, {KV_DISASM_FINAL, &Ia_outw_DX_AX},
  {KV_DISASM_FINAL, &Ia_prefix_lock}, {KV_DISASM_FINAL, &Ia_int1}, {KV_DISASM_FINAL, &Ia_prefix_repne}, {KV_DISASM_FINAL, &Ia_prefix_rep},
  {KV_DISASM_FINAL, &Ia_hlt}, {KV_DISASM_FINAL, &Ia_cmc}, {KV_DISASM_GROUPN, KvDisasmGroupG3Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG3Ew},
  {KV_DISASM_FINAL, &Ia_clc}, {KV_DISASM_FINAL, &Ia_stc}, {KV_DISASM_FINAL, &Ia_cli}, {KV_DISASM_FINAL, &Ia_sti},
  {KV_DISASM_FINAL, &Ia_cld}, {KV_DISASM_FINAL, &Ia_std}, {KV_DISASM_GROUPN, KvDisasmGroupG4}, {KV_DISASM_GROUPN, KvDisasmGroupG5w},
  {KV_DISASM_GROUPN, KvDisasmGroupG6}, {KV_DISASM_SPLIT_MOD, KvDisasmGroupModG7}, {KV_DISASM_FINAL, &Ia_larw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_lslw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_syscall}, {KV_DISASM_FINAL, &Ia_clts}, {KV_DISASM_FINAL, &Ia_sysret},
  {KV_DISASM_FINAL, &Ia_invd}, {KV_DISASM_FINAL, &Ia_wbinvd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_ud2a},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_prefetch}, {KV_DISASM_FINAL, &Ia_femms}, {KV_DISASM_3DNOW, KvDisasm3DNowGroup},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f10}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f11}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f12}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f13},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f14}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f15}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f16}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f17},
  {KV_DISASM_GROUPN, KvDisasmGroupG16}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop},
  {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop},
  {KV_DISASM_FINAL, &Ia_movl_Rd_Cd}, {KV_DISASM_FINAL, &Ia_movl_Rd_Dd}, {KV_DISASM_FINAL, &Ia_movl_Cd_Rd}, {KV_DISASM_FINAL, &Ia_movl_Dd_Rd},
  {KV_DISASM_FINAL, &Ia_movl_Rd_Td}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_movl_Td_Rd}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f28}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f29}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2b},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2f},
  {KV_DISASM_FINAL, &Ia_wrmsr}, {KV_DISASM_FINAL, &Ia_rdtsc}, {KV_DISASM_FINAL, &Ia_rdmsr}, {KV_DISASM_FINAL, &Ia_rdpmc},
  {KV_DISASM_FINAL, &Ia_sysenter}, {KV_DISASM_FINAL, &Ia_sysexit}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_getsec},
  {KV_DISASM_3BYTE_OP, KvDisasm3ByteOpTable0f38}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_3BYTE_OP, KvDisasm3ByteOpTable0f3a}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_cmovow_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovnow_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovcw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovncw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_cmovzw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovnzw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovnaw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovaw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_cmovsw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovnsw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovpw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovnpw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_cmovlw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovnlw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovngw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovgw_Gw_Ew},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f50}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f51}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f52}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f53},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f54}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f55}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f56}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f57},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f58}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f59}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5b},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5f},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f60}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f61}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f62}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f63},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f64}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f65}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f66}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f67},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f68}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f69}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6b},
  {KV_DISASM_PREFIX_66, &Ia_punpcklqdq_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_punpckhqdq_Vdq_Wdq}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6f},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f70}, {KV_DISASM_GROUPN, KvDisasmGroupG12}, {KV_DISASM_GROUPN, KvDisasmGroupG13}, {KV_DISASM_GROUPN, KvDisasmGroupG14},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f74}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f75}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f76}, {KV_DISASM_FINAL, &Ia_emms},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f78}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f79}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7f},
  {KV_DISASM_FINAL, &Ia_jo_Jw}, {KV_DISASM_FINAL, &Ia_jno_Jw}, {KV_DISASM_FINAL, &Ia_jb_Jw}, {KV_DISASM_FINAL, &Ia_jnb_Jw},
  {KV_DISASM_FINAL, &Ia_jz_Jw}, {KV_DISASM_FINAL, &Ia_jnz_Jw}, {KV_DISASM_FINAL, &Ia_jbe_Jw}, {KV_DISASM_FINAL, &Ia_jnbe_Jw},
  {KV_DISASM_FINAL, &Ia_js_Jw}, {KV_DISASM_FINAL, &Ia_jns_Jw}, {KV_DISASM_FINAL, &Ia_jp_Jw}, {KV_DISASM_FINAL, &Ia_jnp_Jw},
  {KV_DISASM_FINAL, &Ia_jl_Jw}, {KV_DISASM_FINAL, &Ia_jnl_Jw}, {KV_DISASM_FINAL, &Ia_jle_Jw}, {KV_DISASM_FINAL, &Ia_jnle_Jw},
  {KV_DISASM_FINAL, &Ia_seto_Eb}, {KV_DISASM_FINAL, &Ia_setno_Eb}, {KV_DISASM_FINAL, &Ia_setb_Eb}, {KV_DISASM_FINAL, &Ia_setnb_Eb},
  {KV_DISASM_FINAL, &Ia_setz_Eb}, {KV_DISASM_FINAL, &Ia_setnz_Eb}, {KV_DISASM_FINAL, &Ia_setbe_Eb}, {KV_DISASM_FINAL, &Ia_setnbe_Eb},
  {KV_DISASM_FINAL, &Ia_sets_Eb}, {KV_DISASM_FINAL, &Ia_setns_Eb}, {KV_DISASM_FINAL, &Ia_setp_Eb}, {KV_DISASM_FINAL, &Ia_setnp_Eb},
  {KV_DISASM_FINAL, &Ia_setl_Eb}, {KV_DISASM_FINAL, &Ia_setnl_Eb}, {KV_DISASM_FINAL, &Ia_setle_Eb}, {KV_DISASM_FINAL, &Ia_setnle_Eb},
  {KV_DISASM_FINAL, &Ia_pushw_FS}, {KV_DISASM_FINAL, &Ia_popw_FS}, {KV_DISASM_FINAL, &Ia_cpuid}, {KV_DISASM_FINAL, &Ia_btw_Ew_Gw},
  {KV_DISASM_FINAL, &Ia_shldw_Ew_Gw_Ib}, {KV_DISASM_FINAL, &Ia_shldw_Ew_Gw_CL}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pushw_GS}, {KV_DISASM_FINAL, &Ia_popw_GS}, {KV_DISASM_FINAL, &Ia_rsm}, {KV_DISASM_FINAL, &Ia_btsw_Ew_Gw},
  {KV_DISASM_FINAL, &Ia_shrdw_Ew_Gw_Ib}, {KV_DISASM_FINAL, &Ia_shrdw_Ew_Gw_CL}, {KV_DISASM_SPLIT_MOD, KvDisasmGroupModG15}, {KV_DISASM_FINAL, &Ia_imulw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_cmpxchgb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_cmpxchgw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_lssw_Gw_Mp}, {KV_DISASM_FINAL, &Ia_btrw_Ew_Gw},
  {KV_DISASM_FINAL, &Ia_lfsw_Gw_Mp}, {KV_DISASM_FINAL, &Ia_lgsw_Gw_Mp}, {KV_DISASM_FINAL, &Ia_movzbw_Gw_Eb}, {KV_DISASM_FINAL, &Ia_movw_Gw_Ew},
  {KV_DISASM_PREFIX_F3, &Ia_popcnt_Gw_Ew}, {KV_DISASM_FINAL, &Ia_ud2b}, {KV_DISASM_GROUPN, KvDisasmGroupG8EwIb}, {KV_DISASM_FINAL, &Ia_btcw_Ew_Gw},
  {KV_DISASM_FINAL, &Ia_bsfw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_bsrw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_movsbw_Gw_Eb}, {KV_DISASM_FINAL, &Ia_movw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_xaddb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xaddw_Ew_Gw}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc6}, {KV_DISASM_GROUPN, KvDisasmGroupG9},
  {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX},
  {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd0}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fda}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdc}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdd}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fde}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdf},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe0}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fea}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0feb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fec}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fed}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fee}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fef},
  {KV_DISASM_PREFIX_F2, &Ia_lddqu_Vdq_Mdq}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffa}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffc}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffd}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffe}, {KV_DISASM_FINAL, &Ia_Invalid},
};
extern const KvDisasmOpcodeTable_t KvDisasmOpcodes32[512] = {
  {KV_DISASM_FINAL, &Ia_addb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_addl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_addb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_addl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_addb_AL_Ib}, {KV_DISASM_FINAL, &Ia_addl_EAX_Id}, {KV_DISASM_FINAL, &Ia_pushl_ES}, {KV_DISASM_FINAL, &Ia_popl_ES},
  {KV_DISASM_FINAL, &Ia_orb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_orl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_orb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_orl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_orb_AL_Ib}, {KV_DISASM_FINAL, &Ia_orl_EAX_Id}, {KV_DISASM_FINAL, &Ia_pushl_CS}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_adcb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_adcl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_adcb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_adcl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_adcb_AL_Ib}, {KV_DISASM_FINAL, &Ia_adcl_EAX_Id}, {KV_DISASM_FINAL, &Ia_pushl_SS}, {KV_DISASM_FINAL, &Ia_popl_SS},
  {KV_DISASM_FINAL, &Ia_sbbb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_sbbl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_sbbb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_sbbl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_sbbb_AL_Ib}, {KV_DISASM_FINAL, &Ia_sbbl_EAX_Id}, {KV_DISASM_FINAL, &Ia_pushl_DS}, {KV_DISASM_FINAL, &Ia_popl_DS},
  {KV_DISASM_FINAL, &Ia_andb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_andl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_andb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_andl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_andb_AL_Ib}, {KV_DISASM_FINAL, &Ia_andl_EAX_Id}, {KV_DISASM_FINAL, &Ia_prefix_es}, {KV_DISASM_FINAL, &Ia_daa},
  {KV_DISASM_FINAL, &Ia_subb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_subl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_subb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_subl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_subb_AL_Ib}, {KV_DISASM_FINAL, &Ia_subl_EAX_Id}, {KV_DISASM_FINAL, &Ia_prefix_cs}, {KV_DISASM_FINAL, &Ia_das},
  {KV_DISASM_FINAL, &Ia_xorb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xorl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_xorb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_xorl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_xorb_AL_Ib}, {KV_DISASM_FINAL, &Ia_xorl_EAX_Id}, {KV_DISASM_FINAL, &Ia_prefix_ss}, {KV_DISASM_FINAL, &Ia_aaa},
  {KV_DISASM_FINAL, &Ia_cmpb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_cmpl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_cmpb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_cmpl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_cmpb_AL_Ib}, {KV_DISASM_FINAL, &Ia_cmpl_EAX_Id}, {KV_DISASM_FINAL, &Ia_prefix_ds}, {KV_DISASM_FINAL, &Ia_aas},
  {KV_DISASM_FINAL, &Ia_incl_ERX}, {KV_DISASM_FINAL, &Ia_incl_ERX}, {KV_DISASM_FINAL, &Ia_incl_ERX}, {KV_DISASM_FINAL, &Ia_incl_ERX},
  {KV_DISASM_FINAL, &Ia_incl_ERX}, {KV_DISASM_FINAL, &Ia_incl_ERX}, {KV_DISASM_FINAL, &Ia_incl_ERX}, {KV_DISASM_FINAL, &Ia_incl_ERX},
  {KV_DISASM_FINAL, &Ia_decl_ERX}, {KV_DISASM_FINAL, &Ia_decl_ERX}, {KV_DISASM_FINAL, &Ia_decl_ERX}, {KV_DISASM_FINAL, &Ia_decl_ERX},
  {KV_DISASM_FINAL, &Ia_decl_ERX}, {KV_DISASM_FINAL, &Ia_decl_ERX}, {KV_DISASM_FINAL, &Ia_decl_ERX}, {KV_DISASM_FINAL, &Ia_decl_ERX},
  {KV_DISASM_FINAL, &Ia_pushl_ERX}, {KV_DISASM_FINAL, &Ia_pushl_ERX}, {KV_DISASM_FINAL, &Ia_pushl_ERX}, {KV_DISASM_FINAL, &Ia_pushl_ERX},
  {KV_DISASM_FINAL, &Ia_pushl_ERX}, {KV_DISASM_FINAL, &Ia_pushl_ERX}, {KV_DISASM_FINAL, &Ia_pushl_ERX}, {KV_DISASM_FINAL, &Ia_pushl_ERX},
  {KV_DISASM_FINAL, &Ia_popl_ERX}, {KV_DISASM_FINAL, &Ia_popl_ERX}, {KV_DISASM_FINAL, &Ia_popl_ERX}, {KV_DISASM_FINAL, &Ia_popl_ERX},
  {KV_DISASM_FINAL, &Ia_popl_ERX}, {KV_DISASM_FINAL, &Ia_popl_ERX}, {KV_DISASM_FINAL, &Ia_popl_ERX}, {KV_DISASM_FINAL, &Ia_popl_ERX},
  {KV_DISASM_FINAL, &Ia_pushal}, {KV_DISASM_FINAL, &Ia_popal}, {KV_DISASM_FINAL, &Ia_boundl_Gd_Ma}, {KV_DISASM_FINAL, &Ia_arpl_Ew_Gw},
  {KV_DISASM_FINAL, &Ia_prefix_fs}, {KV_DISASM_FINAL, &Ia_prefix_gs}, {KV_DISASM_FINAL, &Ia_prefix_osize}, {KV_DISASM_FINAL, &Ia_prefix_asize},
  {KV_DISASM_FINAL, &Ia_pushl_Id}, {KV_DISASM_FINAL, &Ia_imull_Gd_Ed_Id}, {KV_DISASM_FINAL, &Ia_pushl_sIb}, {KV_DISASM_FINAL, &Ia_imull_Gd_Ed_sIb},
  {KV_DISASM_FINAL, &Ia_insb_Yb_DX}, {KV_DISASM_FINAL, &Ia_insl_Yd_DX}, {KV_DISASM_FINAL, &Ia_outsb_DX_Xb}, {KV_DISASM_FINAL, &Ia_outsl_DX_Xd},
  {KV_DISASM_FINAL, &Ia_jo_Jb}, {KV_DISASM_FINAL, &Ia_jno_Jb}, {KV_DISASM_FINAL, &Ia_jb_Jb}, {KV_DISASM_FINAL, &Ia_jnb_Jb},
  {KV_DISASM_FINAL, &Ia_jz_Jb}, {KV_DISASM_FINAL, &Ia_jnz_Jb}, {KV_DISASM_FINAL, &Ia_jbe_Jb}, {KV_DISASM_FINAL, &Ia_jnbe_Jb},
  {KV_DISASM_FINAL, &Ia_js_Jb}, {KV_DISASM_FINAL, &Ia_jns_Jb}, {KV_DISASM_FINAL, &Ia_jp_Jb}, {KV_DISASM_FINAL, &Ia_jnp_Jb},
  {KV_DISASM_FINAL, &Ia_jl_Jb}, {KV_DISASM_FINAL, &Ia_jnl_Jb}, {KV_DISASM_FINAL, &Ia_jle_Jb}, {KV_DISASM_FINAL, &Ia_jnle_Jb},
  {KV_DISASM_GROUPN, KvDisasmGroupG1EbIb}, {KV_DISASM_GROUPN, KvDisasmGroupG1EdId}, {KV_DISASM_GROUPN, KvDisasmGroupG1EbIb}, {KV_DISASM_GROUPN, KvDisasmGroupG1EdIb},
  {KV_DISASM_FINAL, &Ia_testb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_testl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_xchgb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xchgl_Ed_Gd},
  {KV_DISASM_FINAL, &Ia_movb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_movl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_movb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_movl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_movw_Ew_Sw}, {KV_DISASM_FINAL, &Ia_leal_Gd_Md}, {KV_DISASM_FINAL, &Ia_movw_Sw_Ew}, {KV_DISASM_FINAL, &Ia_popl_Ed},
  {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX}, {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX}, {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX}, {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX},
  {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX}, {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX}, {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX}, {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX},
  {KV_DISASM_FINAL, &Ia_cwde}, {KV_DISASM_FINAL, &Ia_cdq}, {KV_DISASM_FINAL, &Ia_lcall_Apd}, {KV_DISASM_FINAL, &Ia_fwait},
  {KV_DISASM_FINAL, &Ia_pushfl}, {KV_DISASM_FINAL, &Ia_popfl}, {KV_DISASM_FINAL, &Ia_sahf}, {KV_DISASM_FINAL, &Ia_lahf},
  {KV_DISASM_FINAL, &Ia_movb_AL_Ob}, {KV_DISASM_FINAL, &Ia_movl_EAX_Od}, {KV_DISASM_FINAL, &Ia_movb_Ob_AL}, {KV_DISASM_FINAL, &Ia_movl_Od_EAX},
  {KV_DISASM_FINAL, &Ia_movsb_Yb_Xb}, {KV_DISASM_FINAL, &Ia_movsl_Yd_Xd}, {KV_DISASM_FINAL, &Ia_cmpsb_Yb_Xb}, {KV_DISASM_FINAL, &Ia_cmpsl_Yd_Xd},
  {KV_DISASM_FINAL, &Ia_testb_AL_Ib}, {KV_DISASM_FINAL, &Ia_testl_EAX_Id}, {KV_DISASM_FINAL, &Ia_stosb_Yb_AL}, {KV_DISASM_FINAL, &Ia_stosl_Yd_EAX},
  {KV_DISASM_FINAL, &Ia_lodsb_AL_Xb}, {KV_DISASM_FINAL, &Ia_lodsl_EAX_Xd}, {KV_DISASM_FINAL, &Ia_scasb_Yb_AL}, {KV_DISASM_FINAL, &Ia_scasl_Yd_EAX},
  {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib},
  {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib},
  {KV_DISASM_FINAL, &Ia_movl_ERX_Id}, {KV_DISASM_FINAL, &Ia_movl_ERX_Id}, {KV_DISASM_FINAL, &Ia_movl_ERX_Id}, {KV_DISASM_FINAL, &Ia_movl_ERX_Id},
  {KV_DISASM_FINAL, &Ia_movl_ERX_Id}, {KV_DISASM_FINAL, &Ia_movl_ERX_Id}, {KV_DISASM_FINAL, &Ia_movl_ERX_Id}, {KV_DISASM_FINAL, &Ia_movl_ERX_Id},
  {KV_DISASM_GROUPN, KvDisasmGroupG2Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG2Ed}, {KV_DISASM_FINAL, &Ia_ret_Iw}, {KV_DISASM_FINAL, &Ia_ret},
  {KV_DISASM_FINAL, &Ia_lesl_Gd_Mp}, {KV_DISASM_FINAL, &Ia_ldsl_Gd_Mp}, {KV_DISASM_GROUPN, KvDisasmGroupG11Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG11Ed},
  {KV_DISASM_FINAL, &Ia_enter}, {KV_DISASM_FINAL, &Ia_leave}, {KV_DISASM_FINAL, &Ia_lret_Iw}, {KV_DISASM_FINAL, &Ia_lret},
  {KV_DISASM_FINAL, &Ia_int3}, {KV_DISASM_FINAL, &Ia_int_Ib}, {KV_DISASM_FINAL, &Ia_into}, {KV_DISASM_FINAL, &Ia_iretl},
  {KV_DISASM_GROUPN, KvDisasmGroupG2EbI1}, {KV_DISASM_GROUPN, KvDisasmGroupG2EdI1}, {KV_DISASM_GROUPN, KvDisasmGroupG2EbCL}, {KV_DISASM_GROUPN, KvDisasmGroupG2EdCL},
  {KV_DISASM_FINAL, &Ia_aam}, {KV_DISASM_FINAL, &Ia_aad}, {KV_DISASM_FINAL, &Ia_salc}, {KV_DISASM_FINAL, &Ia_xlat},
  {KV_DISASM_FPGROUP, KvDisasmFPGroupD8}, {KV_DISASM_FPGROUP, KvDisasmFPGroupD9}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDA}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDB},
  {KV_DISASM_FPGROUP, KvDisasmFPGroupDC}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDD}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDE}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDF},
  {KV_DISASM_FINAL, &Ia_loopne_Jb}, {KV_DISASM_FINAL, &Ia_loope_Jb}, {KV_DISASM_FINAL, &Ia_loop_Jb}, {KV_DISASM_FINAL, &Ia_jcxz_Jb},
  {KV_DISASM_FINAL, &Ia_inb_AL_Ib}, {KV_DISASM_FINAL, &Ia_inl_EAX_Ib}, {KV_DISASM_FINAL, &Ia_outb_Ib_AL}, {KV_DISASM_FINAL, &Ia_outl_Ib_EAX},
  {KV_DISASM_FINAL, &Ia_call_Jd}, {KV_DISASM_FINAL, &Ia_jmp_Jd}, {KV_DISASM_FINAL, &Ia_ljmp_Apd}, {KV_DISASM_FINAL, &Ia_jmp_Jb},
  {KV_DISASM_FINAL, &Ia_inb_AL_DX}, {KV_DISASM_FINAL, &Ia_inl_EAX_DX}, {KV_DISASM_FINAL, &Ia_outb_DX_AL}, {KV_DISASM_FINAL, &Ia_outl_DX_EAX},
  {KV_DISASM_FINAL, &Ia_prefix_lock}, {KV_DISASM_FINAL, &Ia_int1}, {KV_DISASM_FINAL, &Ia_prefix_repne}, {KV_DISASM_FINAL, &Ia_prefix_rep},
  {KV_DISASM_FINAL, &Ia_hlt}, {KV_DISASM_FINAL, &Ia_cmc}, {KV_DISASM_GROUPN, KvDisasmGroupG3Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG3Ed},
  {KV_DISASM_FINAL, &Ia_clc}, {KV_DISASM_FINAL, &Ia_stc}, {KV_DISASM_FINAL, &Ia_cli}, {KV_DISASM_FINAL, &Ia_sti},
  {KV_DISASM_FINAL, &Ia_cld}, {KV_DISASM_FINAL, &Ia_std}, {KV_DISASM_GROUPN, KvDisasmGroupG4}, {KV_DISASM_GROUPN, KvDisasmGroupG5d},
  {KV_DISASM_GROUPN, KvDisasmGroupG6}, {KV_DISASM_SPLIT_MOD, KvDisasmGroupModG7}, {KV_DISASM_FINAL, &Ia_larl_Gd_Ew}, {KV_DISASM_FINAL, &Ia_lsll_Gd_Ew},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_syscall}, {KV_DISASM_FINAL, &Ia_clts}, {KV_DISASM_FINAL, &Ia_sysret},
  {KV_DISASM_FINAL, &Ia_invd}, {KV_DISASM_FINAL, &Ia_wbinvd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_ud2a},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_prefetch}, {KV_DISASM_FINAL, &Ia_femms}, {KV_DISASM_3DNOW, KvDisasm3DNowGroup},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f10}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f11}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f12}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f13},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f14}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f15}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f16}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f17},
  {KV_DISASM_GROUPN, KvDisasmGroupG16}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop},
  {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop},
  {KV_DISASM_FINAL, &Ia_movl_Rd_Cd}, {KV_DISASM_FINAL, &Ia_movl_Rd_Dd}, {KV_DISASM_FINAL, &Ia_movl_Cd_Rd}, {KV_DISASM_FINAL, &Ia_movl_Dd_Rd},
  {KV_DISASM_FINAL, &Ia_movl_Rd_Td}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_movl_Td_Rd}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f28}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f29}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2b},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2f},
  {KV_DISASM_FINAL, &Ia_wrmsr}, {KV_DISASM_FINAL, &Ia_rdtsc}, {KV_DISASM_FINAL, &Ia_rdmsr}, {KV_DISASM_FINAL, &Ia_rdpmc},
  {KV_DISASM_FINAL, &Ia_sysenter}, {KV_DISASM_FINAL, &Ia_sysexit}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_getsec},
  {KV_DISASM_3BYTE_OP, KvDisasm3ByteOpTable0f38}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_3BYTE_OP, KvDisasm3ByteOpTable0f3a}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_cmovol_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovnol_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovcl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovncl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_cmovzl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovnzl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovnal_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmoval_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_cmovsl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovnsl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovpl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovnpl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_cmovll_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovnll_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovngl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovgl_Gd_Ed},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f50}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f51}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f52}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f53},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f54}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f55}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f56}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f57},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f58}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f59}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5b},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5f},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f60}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f61}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f62}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f63},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f64}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f65}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f66}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f67},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f68}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f69}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6b},
  {KV_DISASM_PREFIX_66, &Ia_punpcklqdq_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_punpckhqdq_Vdq_Wdq}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6f},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f70}, {KV_DISASM_GROUPN, KvDisasmGroupG12}, {KV_DISASM_GROUPN, KvDisasmGroupG13}, {KV_DISASM_GROUPN, KvDisasmGroupG14},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f74}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f75}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f76}, {KV_DISASM_FINAL, &Ia_emms},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f78}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f79}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7f},
  {KV_DISASM_FINAL, &Ia_jo_Jd}, {KV_DISASM_FINAL, &Ia_jno_Jd}, {KV_DISASM_FINAL, &Ia_jb_Jd}, {KV_DISASM_FINAL, &Ia_jnb_Jd},
  {KV_DISASM_FINAL, &Ia_jz_Jd}, {KV_DISASM_FINAL, &Ia_jnz_Jd}, {KV_DISASM_FINAL, &Ia_jbe_Jd}, {KV_DISASM_FINAL, &Ia_jnbe_Jd},
  {KV_DISASM_FINAL, &Ia_js_Jd}, {KV_DISASM_FINAL, &Ia_jns_Jd}, {KV_DISASM_FINAL, &Ia_jp_Jd}, {KV_DISASM_FINAL, &Ia_jnp_Jd},
  {KV_DISASM_FINAL, &Ia_jl_Jd}, {KV_DISASM_FINAL, &Ia_jnl_Jd}, {KV_DISASM_FINAL, &Ia_jle_Jd}, {KV_DISASM_FINAL, &Ia_jnle_Jd},
  {KV_DISASM_FINAL, &Ia_seto_Eb}, {KV_DISASM_FINAL, &Ia_setno_Eb}, {KV_DISASM_FINAL, &Ia_setb_Eb}, {KV_DISASM_FINAL, &Ia_setnb_Eb},
  {KV_DISASM_FINAL, &Ia_setz_Eb}, {KV_DISASM_FINAL, &Ia_setnz_Eb}, {KV_DISASM_FINAL, &Ia_setbe_Eb}, {KV_DISASM_FINAL, &Ia_setnbe_Eb},
  {KV_DISASM_FINAL, &Ia_sets_Eb}, {KV_DISASM_FINAL, &Ia_setns_Eb}, {KV_DISASM_FINAL, &Ia_setp_Eb}, {KV_DISASM_FINAL, &Ia_setnp_Eb},
  {KV_DISASM_FINAL, &Ia_setl_Eb}, {KV_DISASM_FINAL, &Ia_setnl_Eb}, {KV_DISASM_FINAL, &Ia_setle_Eb}, {KV_DISASM_FINAL, &Ia_setnle_Eb},
  {KV_DISASM_FINAL, &Ia_pushl_FS}, {KV_DISASM_FINAL, &Ia_popl_FS}, {KV_DISASM_FINAL, &Ia_cpuid}, {KV_DISASM_FINAL, &Ia_btl_Ed_Gd},
  {KV_DISASM_FINAL, &Ia_shldl_Ed_Gd_Ib}, {KV_DISASM_FINAL, &Ia_shldl_Ed_Gd_CL}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pushl_GS}, {KV_DISASM_FINAL, &Ia_popl_GS}, {KV_DISASM_FINAL, &Ia_rsm}, {KV_DISASM_FINAL, &Ia_btsl_Ed_Gd},
  {KV_DISASM_FINAL, &Ia_shrdl_Ed_Gd_Ib}, {KV_DISASM_FINAL, &Ia_shrdl_Ed_Gd_CL}, {KV_DISASM_SPLIT_MOD, KvDisasmGroupModG15}, {KV_DISASM_FINAL, &Ia_imull_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_cmpxchgb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_cmpxchgl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_lssl_Gd_Mp}, {KV_DISASM_FINAL, &Ia_btrl_Ed_Gd},
  {KV_DISASM_FINAL, &Ia_lfsl_Gd_Mp}, {KV_DISASM_FINAL, &Ia_lgsl_Gd_Mp}, {KV_DISASM_FINAL, &Ia_movzbl_Gd_Eb}, {KV_DISASM_FINAL, &Ia_movzwl_Gd_Ew},
  {KV_DISASM_PREFIX_F3, &Ia_popcnt_Gd_Ed}, {KV_DISASM_FINAL, &Ia_ud2b}, {KV_DISASM_GROUPN, KvDisasmGroupG8EdIb}, {KV_DISASM_FINAL, &Ia_btcl_Ed_Gd},
  {KV_DISASM_FINAL, &Ia_bsfl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_bsrl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_movsbl_Gd_Eb}, {KV_DISASM_FINAL, &Ia_movswl_Gd_Ew},
  {KV_DISASM_FINAL, &Ia_xaddb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xaddl_Ed_Gd}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc6}, {KV_DISASM_GROUPN, KvDisasmGroupG9},
  {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX},
  {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd0}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fda}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdc}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdd}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fde}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdf},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe0}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fea}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0feb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fec}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fed}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fee}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fef},
  {KV_DISASM_PREFIX_F2, &Ia_lddqu_Vdq_Mdq}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffa}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffc}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffd}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffe}, {KV_DISASM_FINAL, &Ia_Invalid},
};
extern const KvDisasmOpcodeTable_t KvDisasmOpcodes64w[512] = {
  {KV_DISASM_FINAL, &Ia_addb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_addw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_addb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_addw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_addb_AL_Ib}, {KV_DISASM_FINAL, &Ia_addw_AX_Iw}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_orb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_orw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_orb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_orw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_orb_AL_Ib}, {KV_DISASM_FINAL, &Ia_orw_AX_Iw}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_adcb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_adcw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_adcb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_adcw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_adcb_AL_Ib}, {KV_DISASM_FINAL, &Ia_adcw_AX_Iw}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_sbbb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_sbbw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_sbbb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_sbbw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_sbbb_AL_Ib}, {KV_DISASM_FINAL, &Ia_sbbw_AX_Iw}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_andb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_andw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_andb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_andw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_andb_AL_Ib}, {KV_DISASM_FINAL, &Ia_andw_AX_Iw}, {KV_DISASM_FINAL, &Ia_prefix_es}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_subb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_subw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_subb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_subw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_subb_AL_Ib}, {KV_DISASM_FINAL, &Ia_subw_AX_Iw}, {KV_DISASM_FINAL, &Ia_prefix_cs}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_xorb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xorw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_xorb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_xorw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_xorb_AL_Ib}, {KV_DISASM_FINAL, &Ia_xorw_AX_Iw}, {KV_DISASM_FINAL, &Ia_prefix_ss}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_cmpb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_cmpw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_cmpb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_cmpw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_cmpb_AL_Ib}, {KV_DISASM_FINAL, &Ia_cmpw_AX_Iw}, {KV_DISASM_FINAL, &Ia_prefix_ds}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex},
  {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex},
  {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex},
  {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex},
  {KV_DISASM_FINAL, &Ia_pushw_RX}, {KV_DISASM_FINAL, &Ia_pushw_RX}, {KV_DISASM_FINAL, &Ia_pushw_RX}, {KV_DISASM_FINAL, &Ia_pushw_RX},
  {KV_DISASM_FINAL, &Ia_pushw_RX}, {KV_DISASM_FINAL, &Ia_pushw_RX}, {KV_DISASM_FINAL, &Ia_pushw_RX}, {KV_DISASM_FINAL, &Ia_pushw_RX},
  {KV_DISASM_FINAL, &Ia_popw_RX}, {KV_DISASM_FINAL, &Ia_popw_RX}, {KV_DISASM_FINAL, &Ia_popw_RX}, {KV_DISASM_FINAL, &Ia_popw_RX},
  {KV_DISASM_FINAL, &Ia_popw_RX}, {KV_DISASM_FINAL, &Ia_popw_RX}, {KV_DISASM_FINAL, &Ia_popw_RX}, {KV_DISASM_FINAL, &Ia_popw_RX},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_movw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_prefix_fs}, {KV_DISASM_FINAL, &Ia_prefix_gs}, {KV_DISASM_FINAL, &Ia_prefix_osize}, {KV_DISASM_FINAL, &Ia_prefix_asize},
  {KV_DISASM_FINAL, &Ia_pushw_Iw}, {KV_DISASM_FINAL, &Ia_imulw_Gw_Ew_Iw}, {KV_DISASM_FINAL, &Ia_pushw_sIb}, {KV_DISASM_FINAL, &Ia_imulw_Gw_Ew_sIb},
  {KV_DISASM_FINAL, &Ia_insb_Yb_DX}, {KV_DISASM_FINAL, &Ia_insw_Yw_DX}, {KV_DISASM_FINAL, &Ia_outsb_DX_Xb}, {KV_DISASM_FINAL, &Ia_outsw_DX_Xw},
  {KV_DISASM_FINAL, &Ia_jo_Jb}, {KV_DISASM_FINAL, &Ia_jno_Jb}, {KV_DISASM_FINAL, &Ia_jb_Jb}, {KV_DISASM_FINAL, &Ia_jnb_Jb},
  {KV_DISASM_FINAL, &Ia_jz_Jb}, {KV_DISASM_FINAL, &Ia_jnz_Jb}, {KV_DISASM_FINAL, &Ia_jbe_Jb}, {KV_DISASM_FINAL, &Ia_jnbe_Jb},
  {KV_DISASM_FINAL, &Ia_js_Jb}, {KV_DISASM_FINAL, &Ia_jns_Jb}, {KV_DISASM_FINAL, &Ia_jp_Jb}, {KV_DISASM_FINAL, &Ia_jnp_Jb},
  {KV_DISASM_FINAL, &Ia_jl_Jb}, {KV_DISASM_FINAL, &Ia_jnl_Jb}, {KV_DISASM_FINAL, &Ia_jle_Jb}, {KV_DISASM_FINAL, &Ia_jnle_Jb},
  {KV_DISASM_GROUPN, KvDisasmGroupG1EbIb}, {KV_DISASM_GROUPN, KvDisasmGroupG1EwIw}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_GROUPN, KvDisasmGroupG1EwIb},
  {KV_DISASM_FINAL, &Ia_testb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_testw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_xchgb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xchgw_Ew_Gw},
  {KV_DISASM_FINAL, &Ia_movb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_movw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_movb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_movw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_movw_Ew_Sw}, {KV_DISASM_FINAL, &Ia_leaw_Gw_Mw}, {KV_DISASM_FINAL, &Ia_movw_Sw_Ew}, {KV_DISASM_FINAL, &Ia_popw_Ew},
  {KV_DISASM_FINAL, &Ia_xchgw_RX_AX}, {KV_DISASM_FINAL, &Ia_xchgw_RX_AX}, {KV_DISASM_FINAL, &Ia_xchgw_RX_AX}, {KV_DISASM_FINAL, &Ia_xchgw_RX_AX},
  {KV_DISASM_FINAL, &Ia_xchgw_RX_AX}, {KV_DISASM_FINAL, &Ia_xchgw_RX_AX}, {KV_DISASM_FINAL, &Ia_xchgw_RX_AX}, {KV_DISASM_FINAL, &Ia_xchgw_RX_AX},
  {KV_DISASM_FINAL, &Ia_cbw}, {KV_DISASM_FINAL, &Ia_cwd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_fwait},
  {KV_DISASM_FINAL, &Ia_pushfw}, {KV_DISASM_FINAL, &Ia_popfw}, {KV_DISASM_FINAL, &Ia_sahf}, {KV_DISASM_FINAL, &Ia_lahf},
  {KV_DISASM_FINAL, &Ia_movb_AL_Ob}, {KV_DISASM_FINAL, &Ia_movw_AX_Ow}, {KV_DISASM_FINAL, &Ia_movb_Ob_AL}, {KV_DISASM_FINAL, &Ia_movw_Ow_AX},
  {KV_DISASM_FINAL, &Ia_movsb_Yb_Xb}, {KV_DISASM_FINAL, &Ia_movsw_Yw_Xw}, {KV_DISASM_FINAL, &Ia_cmpsb_Yb_Xb}, {KV_DISASM_FINAL, &Ia_cmpsw_Yw_Xw},
  {KV_DISASM_FINAL, &Ia_testb_AL_Ib}, {KV_DISASM_FINAL, &Ia_testw_AX_Iw}, {KV_DISASM_FINAL, &Ia_stosb_Yb_AL}, {KV_DISASM_FINAL, &Ia_stosw_Yw_AX},
  {KV_DISASM_FINAL, &Ia_lodsb_AL_Xb}, {KV_DISASM_FINAL, &Ia_lodsw_AX_Xw}, {KV_DISASM_FINAL, &Ia_scasb_Yb_AL}, {KV_DISASM_FINAL, &Ia_scasw_Yw_AX},
  {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib},
  {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib},
  {KV_DISASM_FINAL, &Ia_movw_RX_Iw}, {KV_DISASM_FINAL, &Ia_movw_RX_Iw}, {KV_DISASM_FINAL, &Ia_movw_RX_Iw}, {KV_DISASM_FINAL, &Ia_movw_RX_Iw},
  {KV_DISASM_FINAL, &Ia_movw_RX_Iw}, {KV_DISASM_FINAL, &Ia_movw_RX_Iw}, {KV_DISASM_FINAL, &Ia_movw_RX_Iw}, {KV_DISASM_FINAL, &Ia_movw_RX_Iw},
  {KV_DISASM_GROUPN, KvDisasmGroupG2Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG2Ew}, {KV_DISASM_FINAL, &Ia_ret_Iw}, {KV_DISASM_FINAL, &Ia_ret},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_GROUPN, KvDisasmGroupG11Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG11Ew},
  {KV_DISASM_FINAL, &Ia_enter}, {KV_DISASM_FINAL, &Ia_leave}, {KV_DISASM_FINAL, &Ia_lret_Iw}, {KV_DISASM_FINAL, &Ia_lret},
  {KV_DISASM_FINAL, &Ia_int3}, {KV_DISASM_FINAL, &Ia_int_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_iretw},
  {KV_DISASM_GROUPN, KvDisasmGroupG2EbI1}, {KV_DISASM_GROUPN, KvDisasmGroupG2EwI1}, {KV_DISASM_GROUPN, KvDisasmGroupG2EbCL}, {KV_DISASM_GROUPN, KvDisasmGroupG2EwCL},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_xlat},
  {KV_DISASM_FPGROUP, KvDisasmFPGroupD8}, {KV_DISASM_FPGROUP, KvDisasmFPGroupD9}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDA}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDB},
  {KV_DISASM_FPGROUP, KvDisasmFPGroupDC}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDD}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDE}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDF},
  {KV_DISASM_FINAL, &Ia_loopne_Jb}, {KV_DISASM_FINAL, &Ia_loope_Jb}, {KV_DISASM_FINAL, &Ia_loop_Jb}, {KV_DISASM_FINAL, &Ia_jrcxz_Jb},
  {KV_DISASM_FINAL, &Ia_inb_AL_Ib}, {KV_DISASM_FINAL, &Ia_inw_AX_Ib}, {KV_DISASM_FINAL, &Ia_outb_Ib_AL}, {KV_DISASM_FINAL, &Ia_outw_Ib_AX},
  {KV_DISASM_FINAL, &Ia_call_Jd}, {KV_DISASM_FINAL, &Ia_jmp_Jd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_jmp_Jb},
  {KV_DISASM_FINAL, &Ia_inb_AL_DX}, {KV_DISASM_FINAL, &Ia_inw_AX_DX}, {KV_DISASM_FINAL, &Ia_outb_DX_AL}, {KV_DISASM_FINAL, &Ia_outw_DX_AX},
  {KV_DISASM_FINAL, &Ia_prefix_lock}, {KV_DISASM_FINAL, &Ia_int1}, {KV_DISASM_FINAL, &Ia_prefix_repne}, {KV_DISASM_FINAL, &Ia_prefix_rep},
  {KV_DISASM_FINAL, &Ia_hlt}, {KV_DISASM_FINAL, &Ia_cmc}, {KV_DISASM_GROUPN, KvDisasmGroupG3Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG3Ew},
  {KV_DISASM_FINAL, &Ia_clc}, {KV_DISASM_FINAL, &Ia_stc}, {KV_DISASM_FINAL, &Ia_cli}, {KV_DISASM_FINAL, &Ia_sti},
  {KV_DISASM_FINAL, &Ia_cld}, {KV_DISASM_FINAL, &Ia_std}, {KV_DISASM_GROUPN, KvDisasmGroupG4}, {KV_DISASM_GROUPN, KvDisasmGroup64G5w},
  {KV_DISASM_GROUPN, KvDisasmGroupG6}, {KV_DISASM_SPLIT_MOD, KvDisasmGroupModG7}, {KV_DISASM_FINAL, &Ia_larw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_lslw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_syscall}, {KV_DISASM_FINAL, &Ia_clts}, {KV_DISASM_FINAL, &Ia_sysret},
  {KV_DISASM_FINAL, &Ia_invd}, {KV_DISASM_FINAL, &Ia_wbinvd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_ud2a},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_prefetch}, {KV_DISASM_FINAL, &Ia_femms}, {KV_DISASM_3DNOW, KvDisasm3DNowGroup},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f10}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f11}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f12}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f13},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f14}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f15}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f16}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f17},
  {KV_DISASM_GROUPN, KvDisasmGroupG16}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop},
  {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop},
  {KV_DISASM_FINAL, &Ia_movq_Rq_Cq}, {KV_DISASM_FINAL, &Ia_movq_Rq_Dq}, {KV_DISASM_FINAL, &Ia_movq_Cq_Rq}, {KV_DISASM_FINAL, &Ia_movq_Dq_Rq},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f28}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f29}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2b},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2f},
  {KV_DISASM_FINAL, &Ia_wrmsr}, {KV_DISASM_FINAL, &Ia_rdtsc}, {KV_DISASM_FINAL, &Ia_rdmsr}, {KV_DISASM_FINAL, &Ia_rdpmc},
  {KV_DISASM_FINAL, &Ia_sysenter}, {KV_DISASM_FINAL, &Ia_sysexit}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_getsec},
  {KV_DISASM_3BYTE_OP, KvDisasm3ByteOpTable0f38}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_3BYTE_OP, KvDisasm3ByteOpTable0f3a}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_cmovow_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovnow_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovcw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovncw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_cmovzw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovnzw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovnaw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovaw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_cmovsw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovnsw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovpw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovnpw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_cmovlw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovnlw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovngw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_cmovgw_Gw_Ew},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f50}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f51}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f52}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f53},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f54}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f55}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f56}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f57},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f58}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f59}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5b},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5f},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f60}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f61}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f62}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f63},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f64}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f65}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f66}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f67},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f68}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f69}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6b},
  {KV_DISASM_PREFIX_66, &Ia_punpcklqdq_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_punpckhqdq_Vdq_Wdq}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6f},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f70}, {KV_DISASM_GROUPN, KvDisasmGroupG12}, {KV_DISASM_GROUPN, KvDisasmGroupG13}, {KV_DISASM_GROUPN, KvDisasmGroupG14},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f74}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f75}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f76}, {KV_DISASM_FINAL, &Ia_emms},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f78Q}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f79Q}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7f},
  {KV_DISASM_FINAL, &Ia_jo_Jd}, {KV_DISASM_FINAL, &Ia_jno_Jd}, {KV_DISASM_FINAL, &Ia_jb_Jd}, {KV_DISASM_FINAL, &Ia_jnb_Jd},
  {KV_DISASM_FINAL, &Ia_jz_Jd}, {KV_DISASM_FINAL, &Ia_jnz_Jd}, {KV_DISASM_FINAL, &Ia_jbe_Jd}, {KV_DISASM_FINAL, &Ia_jnbe_Jd},
  {KV_DISASM_FINAL, &Ia_js_Jd}, {KV_DISASM_FINAL, &Ia_jns_Jd}, {KV_DISASM_FINAL, &Ia_jp_Jd}, {KV_DISASM_FINAL, &Ia_jnp_Jd},
  {KV_DISASM_FINAL, &Ia_jl_Jd}, {KV_DISASM_FINAL, &Ia_jnl_Jd}, {KV_DISASM_FINAL, &Ia_jle_Jd}, {KV_DISASM_FINAL, &Ia_jnle_Jd},
  {KV_DISASM_FINAL, &Ia_seto_Eb}, {KV_DISASM_FINAL, &Ia_setno_Eb}, {KV_DISASM_FINAL, &Ia_setb_Eb}, {KV_DISASM_FINAL, &Ia_setnb_Eb},
  {KV_DISASM_FINAL, &Ia_setz_Eb}, {KV_DISASM_FINAL, &Ia_setnz_Eb}, {KV_DISASM_FINAL, &Ia_setbe_Eb}, {KV_DISASM_FINAL, &Ia_setnbe_Eb},
  {KV_DISASM_FINAL, &Ia_sets_Eb}, {KV_DISASM_FINAL, &Ia_setns_Eb}, {KV_DISASM_FINAL, &Ia_setp_Eb}, {KV_DISASM_FINAL, &Ia_setnp_Eb},
  {KV_DISASM_FINAL, &Ia_setl_Eb}, {KV_DISASM_FINAL, &Ia_setnl_Eb}, {KV_DISASM_FINAL, &Ia_setle_Eb}, {KV_DISASM_FINAL, &Ia_setnle_Eb},
  {KV_DISASM_FINAL, &Ia_pushw_FS}, {KV_DISASM_FINAL, &Ia_popw_FS}, {KV_DISASM_FINAL, &Ia_cpuid}, {KV_DISASM_FINAL, &Ia_btw_Ew_Gw},
  {KV_DISASM_FINAL, &Ia_shldw_Ew_Gw_Ib}, {KV_DISASM_FINAL, &Ia_shldw_Ew_Gw_CL}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pushw_GS}, {KV_DISASM_FINAL, &Ia_popw_GS}, {KV_DISASM_FINAL, &Ia_rsm}, {KV_DISASM_FINAL, &Ia_btsw_Ew_Gw},
  {KV_DISASM_FINAL, &Ia_shrdw_Ew_Gw_Ib}, {KV_DISASM_FINAL, &Ia_shrdw_Ew_Gw_CL}, {KV_DISASM_SPLIT_MOD, KvDisasmGroupModG15}, {KV_DISASM_FINAL, &Ia_imulw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_cmpxchgb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_cmpxchgw_Ew_Gw}, {KV_DISASM_FINAL, &Ia_lssw_Gw_Mp}, {KV_DISASM_FINAL, &Ia_btrw_Ew_Gw},
  {KV_DISASM_FINAL, &Ia_lfsw_Gw_Mp}, {KV_DISASM_FINAL, &Ia_lgsw_Gw_Mp}, {KV_DISASM_FINAL, &Ia_movzbw_Gw_Eb}, {KV_DISASM_FINAL, &Ia_movw_Gw_Ew},
  {KV_DISASM_PREFIX_F3, &Ia_popcnt_Gw_Ew}, {KV_DISASM_FINAL, &Ia_ud2b}, {KV_DISASM_GROUPN, KvDisasmGroupG8EwIb}, {KV_DISASM_FINAL, &Ia_btcw_Ew_Gw},
  {KV_DISASM_FINAL, &Ia_bsfw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_bsrw_Gw_Ew}, {KV_DISASM_FINAL, &Ia_movsbw_Gw_Eb}, {KV_DISASM_FINAL, &Ia_movw_Gw_Ew},
  {KV_DISASM_FINAL, &Ia_xaddb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xaddw_Ew_Gw}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc6}, {KV_DISASM_GROUPN, KvDisasmGroupG9},
  {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX},
  {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd0}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fda}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdc}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdd}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fde}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdf},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe0}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fea}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0feb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fec}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fed}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fee}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fef},
  {KV_DISASM_PREFIX_F2, &Ia_lddqu_Vdq_Mdq}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffa}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffc}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffd}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffe}, {KV_DISASM_FINAL, &Ia_Invalid},
};
extern const KvDisasmOpcodeTable_t KvDisasmOpcodes64d[512] = {
  {KV_DISASM_FINAL, &Ia_addb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_addl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_addb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_addl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_addb_AL_Ib}, {KV_DISASM_FINAL, &Ia_addl_EAX_Id}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_orb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_orl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_orb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_orl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_orb_AL_Ib}, {KV_DISASM_FINAL, &Ia_orl_EAX_Id}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_adcb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_adcl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_adcb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_adcl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_adcb_AL_Ib}, {KV_DISASM_FINAL, &Ia_adcl_EAX_Id}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_sbbb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_sbbl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_sbbb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_sbbl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_sbbb_AL_Ib}, {KV_DISASM_FINAL, &Ia_sbbl_EAX_Id}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_andb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_andl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_andb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_andl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_andb_AL_Ib}, {KV_DISASM_FINAL, &Ia_andl_EAX_Id}, {KV_DISASM_FINAL, &Ia_prefix_es}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_subb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_subl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_subb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_subl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_subb_AL_Ib}, {KV_DISASM_FINAL, &Ia_subl_EAX_Id}, {KV_DISASM_FINAL, &Ia_prefix_cs}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_xorb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xorl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_xorb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_xorl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_xorb_AL_Ib}, {KV_DISASM_FINAL, &Ia_xorl_EAX_Id}, {KV_DISASM_FINAL, &Ia_prefix_ss}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_cmpb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_cmpl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_cmpb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_cmpl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_cmpb_AL_Ib}, {KV_DISASM_FINAL, &Ia_cmpl_EAX_Id}, {KV_DISASM_FINAL, &Ia_prefix_ds}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex},
  {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex},
  {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex},
  {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex},
  {KV_DISASM_FINAL, &Ia_pushq_RRX}, {KV_DISASM_FINAL, &Ia_pushq_RRX}, {KV_DISASM_FINAL, &Ia_pushq_RRX}, {KV_DISASM_FINAL, &Ia_pushq_RRX},
  {KV_DISASM_FINAL, &Ia_pushq_RRX}, {KV_DISASM_FINAL, &Ia_pushq_RRX}, {KV_DISASM_FINAL, &Ia_pushq_RRX}, {KV_DISASM_FINAL, &Ia_pushq_RRX},
  {KV_DISASM_FINAL, &Ia_popq_RRX}, {KV_DISASM_FINAL, &Ia_popq_RRX}, {KV_DISASM_FINAL, &Ia_popq_RRX}, {KV_DISASM_FINAL, &Ia_popq_RRX},
  {KV_DISASM_FINAL, &Ia_popq_RRX}, {KV_DISASM_FINAL, &Ia_popq_RRX}, {KV_DISASM_FINAL, &Ia_popq_RRX}, {KV_DISASM_FINAL, &Ia_popq_RRX},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_movl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_prefix_fs}, {KV_DISASM_FINAL, &Ia_prefix_gs}, {KV_DISASM_FINAL, &Ia_prefix_osize}, {KV_DISASM_FINAL, &Ia_prefix_asize},
  {KV_DISASM_FINAL, &Ia_pushq_sId}, {KV_DISASM_FINAL, &Ia_imull_Gd_Ed_Id}, {KV_DISASM_FINAL, &Ia_pushq_sIb}, {KV_DISASM_FINAL, &Ia_imull_Gd_Ed_sIb},
  {KV_DISASM_FINAL, &Ia_insb_Yb_DX}, {KV_DISASM_FINAL, &Ia_insl_Yd_DX}, {KV_DISASM_FINAL, &Ia_outsb_DX_Xb}, {KV_DISASM_FINAL, &Ia_outsl_DX_Xd},
  {KV_DISASM_FINAL, &Ia_jo_Jb}, {KV_DISASM_FINAL, &Ia_jno_Jb}, {KV_DISASM_FINAL, &Ia_jb_Jb}, {KV_DISASM_FINAL, &Ia_jnb_Jb},
  {KV_DISASM_FINAL, &Ia_jz_Jb}, {KV_DISASM_FINAL, &Ia_jnz_Jb}, {KV_DISASM_FINAL, &Ia_jbe_Jb}, {KV_DISASM_FINAL, &Ia_jnbe_Jb},
  {KV_DISASM_FINAL, &Ia_js_Jb}, {KV_DISASM_FINAL, &Ia_jns_Jb}, {KV_DISASM_FINAL, &Ia_jp_Jb}, {KV_DISASM_FINAL, &Ia_jnp_Jb},
  {KV_DISASM_FINAL, &Ia_jl_Jb}, {KV_DISASM_FINAL, &Ia_jnl_Jb}, {KV_DISASM_FINAL, &Ia_jle_Jb}, {KV_DISASM_FINAL, &Ia_jnle_Jb},
  {KV_DISASM_GROUPN, KvDisasmGroupG1EbIb}, {KV_DISASM_GROUPN, KvDisasmGroupG1EdId}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_GROUPN, KvDisasmGroupG1EdIb},
  {KV_DISASM_FINAL, &Ia_testb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_testl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_xchgb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xchgl_Ed_Gd},
  {KV_DISASM_FINAL, &Ia_movb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_movl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_movb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_movl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_movw_Ew_Sw}, {KV_DISASM_FINAL, &Ia_leal_Gd_Md}, {KV_DISASM_FINAL, &Ia_movw_Sw_Ew}, {KV_DISASM_FINAL, &Ia_popq_Eq},
  {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX}, {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX}, {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX}, {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX},
  {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX}, {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX}, {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX}, {KV_DISASM_FINAL, &Ia_xchgl_ERX_EAX},
  {KV_DISASM_FINAL, &Ia_cwde}, {KV_DISASM_FINAL, &Ia_cdq}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_fwait},
  {KV_DISASM_FINAL, &Ia_pushfq}, {KV_DISASM_FINAL, &Ia_popfq}, {KV_DISASM_FINAL, &Ia_sahf}, {KV_DISASM_FINAL, &Ia_lahf},
  {KV_DISASM_FINAL, &Ia_movb_AL_Ob}, {KV_DISASM_FINAL, &Ia_movl_EAX_Od}, {KV_DISASM_FINAL, &Ia_movb_Ob_AL}, {KV_DISASM_FINAL, &Ia_movl_Od_EAX},
  {KV_DISASM_FINAL, &Ia_movsb_Yb_Xb}, {KV_DISASM_FINAL, &Ia_movsl_Yd_Xd}, {KV_DISASM_FINAL, &Ia_cmpsb_Yb_Xb}, {KV_DISASM_FINAL, &Ia_cmpsl_Yd_Xd},
  {KV_DISASM_FINAL, &Ia_testb_AL_Ib}, {KV_DISASM_FINAL, &Ia_testl_EAX_Id}, {KV_DISASM_FINAL, &Ia_stosb_Yb_AL}, {KV_DISASM_FINAL, &Ia_stosl_Yd_EAX},
  {KV_DISASM_FINAL, &Ia_lodsb_AL_Xb}, {KV_DISASM_FINAL, &Ia_lodsl_EAX_Xd}, {KV_DISASM_FINAL, &Ia_scasb_Yb_AL}, {KV_DISASM_FINAL, &Ia_scasl_Yd_EAX},
  {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib},
  {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib},
  {KV_DISASM_FINAL, &Ia_movl_ERX_Id}, {KV_DISASM_FINAL, &Ia_movl_ERX_Id}, {KV_DISASM_FINAL, &Ia_movl_ERX_Id}, {KV_DISASM_FINAL, &Ia_movl_ERX_Id},
  {KV_DISASM_FINAL, &Ia_movl_ERX_Id}, {KV_DISASM_FINAL, &Ia_movl_ERX_Id}, {KV_DISASM_FINAL, &Ia_movl_ERX_Id}, {KV_DISASM_FINAL, &Ia_movl_ERX_Id},
  {KV_DISASM_GROUPN, KvDisasmGroupG2Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG2Ed}, {KV_DISASM_FINAL, &Ia_ret_Iw}, {KV_DISASM_FINAL, &Ia_ret},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_GROUPN, KvDisasmGroupG11Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG11Ed},
  {KV_DISASM_FINAL, &Ia_enter}, {KV_DISASM_FINAL, &Ia_leave}, {KV_DISASM_FINAL, &Ia_lret_Iw}, {KV_DISASM_FINAL, &Ia_lret},
  {KV_DISASM_FINAL, &Ia_int3}, {KV_DISASM_FINAL, &Ia_int_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_iretl},
  {KV_DISASM_GROUPN, KvDisasmGroupG2EbI1}, {KV_DISASM_GROUPN, KvDisasmGroupG2EdI1}, {KV_DISASM_GROUPN, KvDisasmGroupG2EbCL}, {KV_DISASM_GROUPN, KvDisasmGroupG2EdCL},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_xlat},
  {KV_DISASM_FPGROUP, KvDisasmFPGroupD8}, {KV_DISASM_FPGROUP, KvDisasmFPGroupD9}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDA}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDB},
  {KV_DISASM_FPGROUP, KvDisasmFPGroupDC}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDD}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDE}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDF},
  {KV_DISASM_FINAL, &Ia_loopne_Jb}, {KV_DISASM_FINAL, &Ia_loope_Jb}, {KV_DISASM_FINAL, &Ia_loop_Jb}, {KV_DISASM_FINAL, &Ia_jrcxz_Jb},
  {KV_DISASM_FINAL, &Ia_inb_AL_Ib}, {KV_DISASM_FINAL, &Ia_inl_EAX_Ib}, {KV_DISASM_FINAL, &Ia_outb_Ib_AL}, {KV_DISASM_FINAL, &Ia_outl_Ib_EAX},
  {KV_DISASM_FINAL, &Ia_call_Jd}, {KV_DISASM_FINAL, &Ia_jmp_Jd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_jmp_Jb},
  {KV_DISASM_FINAL, &Ia_inb_AL_DX}, {KV_DISASM_FINAL, &Ia_inl_EAX_DX}, {KV_DISASM_FINAL, &Ia_outb_DX_AL}, {KV_DISASM_FINAL, &Ia_outl_DX_EAX},
  {KV_DISASM_FINAL, &Ia_prefix_lock}, {KV_DISASM_FINAL, &Ia_int1}, {KV_DISASM_FINAL, &Ia_prefix_repne}, {KV_DISASM_FINAL, &Ia_prefix_rep},
  {KV_DISASM_FINAL, &Ia_hlt}, {KV_DISASM_FINAL, &Ia_cmc}, {KV_DISASM_GROUPN, KvDisasmGroupG3Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG3Ed},
  {KV_DISASM_FINAL, &Ia_clc}, {KV_DISASM_FINAL, &Ia_stc}, {KV_DISASM_FINAL, &Ia_cli}, {KV_DISASM_FINAL, &Ia_sti},
  {KV_DISASM_FINAL, &Ia_cld}, {KV_DISASM_FINAL, &Ia_std}, {KV_DISASM_GROUPN, KvDisasmGroupG4}, {KV_DISASM_GROUPN, KvDisasmGroup64G5d},
  {KV_DISASM_GROUPN, KvDisasmGroupG6}, {KV_DISASM_SPLIT_MOD, KvDisasmGroupModG7}, {KV_DISASM_FINAL, &Ia_larl_Gd_Ew}, {KV_DISASM_FINAL, &Ia_lsll_Gd_Ew},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_syscall}, {KV_DISASM_FINAL, &Ia_clts}, {KV_DISASM_FINAL, &Ia_sysret},
  {KV_DISASM_FINAL, &Ia_invd}, {KV_DISASM_FINAL, &Ia_wbinvd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_ud2a},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_prefetch}, {KV_DISASM_FINAL, &Ia_femms}, {KV_DISASM_3DNOW, KvDisasm3DNowGroup},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f10}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f11}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f12}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f13},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f14}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f15}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f16}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f17},
  {KV_DISASM_GROUPN, KvDisasmGroupG16}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop},
  {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop},
  {KV_DISASM_FINAL, &Ia_movq_Rq_Cq}, {KV_DISASM_FINAL, &Ia_movq_Rq_Dq}, {KV_DISASM_FINAL, &Ia_movq_Cq_Rq}, {KV_DISASM_FINAL, &Ia_movq_Dq_Rq},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f28}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f29}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2b},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2f},
  {KV_DISASM_FINAL, &Ia_wrmsr}, {KV_DISASM_FINAL, &Ia_rdtsc}, {KV_DISASM_FINAL, &Ia_rdmsr}, {KV_DISASM_FINAL, &Ia_rdpmc},
  {KV_DISASM_FINAL, &Ia_sysenter}, {KV_DISASM_FINAL, &Ia_sysexit}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_getsec},
  {KV_DISASM_3BYTE_OP, KvDisasm3ByteOpTable0f38}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_3BYTE_OP, KvDisasm3ByteOpTable0f3a}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_cmovol_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovnol_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovcl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovncl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_cmovzl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovnzl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovnal_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmoval_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_cmovsl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovnsl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovpl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovnpl_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_cmovll_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovnll_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovngl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_cmovgl_Gd_Ed},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f50}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f51}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f52}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f53},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f54}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f55}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f56}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f57},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f58}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f59}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5b},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5f},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f60}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f61}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f62}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f63},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f64}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f65}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f66}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f67},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f68}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f69}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6b},
  {KV_DISASM_PREFIX_66, &Ia_punpcklqdq_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_punpckhqdq_Vdq_Wdq}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6f},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f70}, {KV_DISASM_GROUPN, KvDisasmGroupG12}, {KV_DISASM_GROUPN, KvDisasmGroupG13}, {KV_DISASM_GROUPN, KvDisasmGroupG14},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f74}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f75}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f76}, {KV_DISASM_FINAL, &Ia_emms},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f78Q}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f79Q}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7f},
  {KV_DISASM_FINAL, &Ia_jo_Jd}, {KV_DISASM_FINAL, &Ia_jno_Jd}, {KV_DISASM_FINAL, &Ia_jb_Jd}, {KV_DISASM_FINAL, &Ia_jnb_Jd},
  {KV_DISASM_FINAL, &Ia_jz_Jd}, {KV_DISASM_FINAL, &Ia_jnz_Jd}, {KV_DISASM_FINAL, &Ia_jbe_Jd}, {KV_DISASM_FINAL, &Ia_jnbe_Jd},
  {KV_DISASM_FINAL, &Ia_js_Jd}, {KV_DISASM_FINAL, &Ia_jns_Jd}, {KV_DISASM_FINAL, &Ia_jp_Jd}, {KV_DISASM_FINAL, &Ia_jnp_Jd},
  {KV_DISASM_FINAL, &Ia_jl_Jd}, {KV_DISASM_FINAL, &Ia_jnl_Jd}, {KV_DISASM_FINAL, &Ia_jle_Jd}, {KV_DISASM_FINAL, &Ia_jnle_Jd},
  {KV_DISASM_FINAL, &Ia_seto_Eb}, {KV_DISASM_FINAL, &Ia_setno_Eb}, {KV_DISASM_FINAL, &Ia_setb_Eb}, {KV_DISASM_FINAL, &Ia_setnb_Eb},
  {KV_DISASM_FINAL, &Ia_setz_Eb}, {KV_DISASM_FINAL, &Ia_setnz_Eb}, {KV_DISASM_FINAL, &Ia_setbe_Eb}, {KV_DISASM_FINAL, &Ia_setnbe_Eb},
  {KV_DISASM_FINAL, &Ia_sets_Eb}, {KV_DISASM_FINAL, &Ia_setns_Eb}, {KV_DISASM_FINAL, &Ia_setp_Eb}, {KV_DISASM_FINAL, &Ia_setnp_Eb},
  {KV_DISASM_FINAL, &Ia_setl_Eb}, {KV_DISASM_FINAL, &Ia_setnl_Eb}, {KV_DISASM_FINAL, &Ia_setle_Eb}, {KV_DISASM_FINAL, &Ia_setnle_Eb},
  {KV_DISASM_FINAL, &Ia_pushq_FS}, {KV_DISASM_FINAL, &Ia_popq_FS}, {KV_DISASM_FINAL, &Ia_cpuid}, {KV_DISASM_FINAL, &Ia_btl_Ed_Gd},
  {KV_DISASM_FINAL, &Ia_shldl_Ed_Gd_Ib}, {KV_DISASM_FINAL, &Ia_shldl_Ed_Gd_CL}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pushq_GS}, {KV_DISASM_FINAL, &Ia_popq_GS}, {KV_DISASM_FINAL, &Ia_rsm}, {KV_DISASM_FINAL, &Ia_btsl_Ed_Gd},
  {KV_DISASM_FINAL, &Ia_shrdl_Ed_Gd_Ib}, {KV_DISASM_FINAL, &Ia_shrdl_Ed_Gd_CL}, {KV_DISASM_SPLIT_MOD, KvDisasmGroupModG15}, {KV_DISASM_FINAL, &Ia_imull_Gd_Ed},
  {KV_DISASM_FINAL, &Ia_cmpxchgb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_cmpxchgl_Ed_Gd}, {KV_DISASM_FINAL, &Ia_lssl_Gd_Mp}, {KV_DISASM_FINAL, &Ia_btrl_Ed_Gd},
  {KV_DISASM_FINAL, &Ia_lfsl_Gd_Mp}, {KV_DISASM_FINAL, &Ia_lgsl_Gd_Mp}, {KV_DISASM_FINAL, &Ia_movzbl_Gd_Eb}, {KV_DISASM_FINAL, &Ia_movzwl_Gd_Ew},
  {KV_DISASM_PREFIX_F3, &Ia_popcnt_Gd_Ed}, {KV_DISASM_FINAL, &Ia_ud2b}, {KV_DISASM_GROUPN, KvDisasmGroupG8EdIb}, {KV_DISASM_FINAL, &Ia_btcl_Ed_Gd},
  {KV_DISASM_FINAL, &Ia_bsfl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_bsrl_Gd_Ed}, {KV_DISASM_FINAL, &Ia_movsbl_Gd_Eb}, {KV_DISASM_FINAL, &Ia_movswl_Gd_Ew},
  {KV_DISASM_FINAL, &Ia_xaddb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xaddl_Ed_Gd}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc6}, {KV_DISASM_GROUPN, KvDisasmGroupG9},
  {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX},
  {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX}, {KV_DISASM_FINAL, &Ia_bswapl_ERX},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd0}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fda}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdc}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdd}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fde}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdf},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe0}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fea}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0feb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fec}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fed}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fee}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fef},
  {KV_DISASM_PREFIX_F2, &Ia_lddqu_Vdq_Mdq}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffa}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffc}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffd}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffe}, {KV_DISASM_FINAL, &Ia_Invalid},
};
extern const KvDisasmOpcodeTable_t KvDisasmOpcodes64q[512] = {
  {KV_DISASM_FINAL, &Ia_addb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_addq_Eq_Gq}, {KV_DISASM_FINAL, &Ia_addb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_addq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_addb_AL_Ib}, {KV_DISASM_FINAL, &Ia_addq_RAX_sId}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_orb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_orq_Eq_Gq}, {KV_DISASM_FINAL, &Ia_orb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_orq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_orb_AL_Ib}, {KV_DISASM_FINAL, &Ia_orq_RAX_sId}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_adcb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_adcq_Eq_Gq}, {KV_DISASM_FINAL, &Ia_adcb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_adcq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_adcb_AL_Ib}, {KV_DISASM_FINAL, &Ia_adcq_RAX_sId}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_sbbb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_sbbq_Eq_Gq}, {KV_DISASM_FINAL, &Ia_sbbb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_sbbq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_sbbb_AL_Ib}, {KV_DISASM_FINAL, &Ia_sbbq_RAX_sId}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_andb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_andq_Eq_Gq}, {KV_DISASM_FINAL, &Ia_andb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_andq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_andb_AL_Ib}, {KV_DISASM_FINAL, &Ia_andq_RAX_sId}, {KV_DISASM_FINAL, &Ia_prefix_es}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_subb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_subq_Eq_Gq}, {KV_DISASM_FINAL, &Ia_subb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_subq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_subb_AL_Ib}, {KV_DISASM_FINAL, &Ia_subq_RAX_sId}, {KV_DISASM_FINAL, &Ia_prefix_cs}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_xorb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xorq_Eq_Gq}, {KV_DISASM_FINAL, &Ia_xorb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_xorq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_xorb_AL_Ib}, {KV_DISASM_FINAL, &Ia_xorq_RAX_sId}, {KV_DISASM_FINAL, &Ia_prefix_ss}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_cmpb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_cmpq_Eq_Gq}, {KV_DISASM_FINAL, &Ia_cmpb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_cmpq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_cmpb_AL_Ib}, {KV_DISASM_FINAL, &Ia_cmpq_RAX_sId}, {KV_DISASM_FINAL, &Ia_prefix_ds}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex},
  {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex},
  {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex},
  {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex}, {KV_DISASM_FINAL, &Ia_prefix_rex},
  {KV_DISASM_FINAL, &Ia_pushq_RRX}, {KV_DISASM_FINAL, &Ia_pushq_RRX}, {KV_DISASM_FINAL, &Ia_pushq_RRX}, {KV_DISASM_FINAL, &Ia_pushq_RRX},
  {KV_DISASM_FINAL, &Ia_pushq_RRX}, {KV_DISASM_FINAL, &Ia_pushq_RRX}, {KV_DISASM_FINAL, &Ia_pushq_RRX}, {KV_DISASM_FINAL, &Ia_pushq_RRX},
  {KV_DISASM_FINAL, &Ia_popq_RRX}, {KV_DISASM_FINAL, &Ia_popq_RRX}, {KV_DISASM_FINAL, &Ia_popq_RRX}, {KV_DISASM_FINAL, &Ia_popq_RRX},
  {KV_DISASM_FINAL, &Ia_popq_RRX}, {KV_DISASM_FINAL, &Ia_popq_RRX}, {KV_DISASM_FINAL, &Ia_popq_RRX}, {KV_DISASM_FINAL, &Ia_popq_RRX},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_movslq_Gq_Ed},
  {KV_DISASM_FINAL, &Ia_prefix_fs}, {KV_DISASM_FINAL, &Ia_prefix_gs}, {KV_DISASM_FINAL, &Ia_prefix_osize}, {KV_DISASM_FINAL, &Ia_prefix_asize},
  {KV_DISASM_FINAL, &Ia_pushq_sId}, {KV_DISASM_FINAL, &Ia_imulq_Gq_Eq_sId}, {KV_DISASM_FINAL, &Ia_pushq_sIb}, {KV_DISASM_FINAL, &Ia_imulq_Gq_Eq_sIb},
  {KV_DISASM_FINAL, &Ia_insb_Yb_DX}, {KV_DISASM_FINAL, &Ia_insl_Yd_DX}, {KV_DISASM_FINAL, &Ia_outsb_DX_Xb}, {KV_DISASM_FINAL, &Ia_outsl_DX_Xd},
  {KV_DISASM_FINAL, &Ia_jo_Jb}, {KV_DISASM_FINAL, &Ia_jno_Jb}, {KV_DISASM_FINAL, &Ia_jb_Jb}, {KV_DISASM_FINAL, &Ia_jnb_Jb},
  {KV_DISASM_FINAL, &Ia_jz_Jb}, {KV_DISASM_FINAL, &Ia_jnz_Jb}, {KV_DISASM_FINAL, &Ia_jbe_Jb}, {KV_DISASM_FINAL, &Ia_jnbe_Jb},
  {KV_DISASM_FINAL, &Ia_js_Jb}, {KV_DISASM_FINAL, &Ia_jns_Jb}, {KV_DISASM_FINAL, &Ia_jp_Jb}, {KV_DISASM_FINAL, &Ia_jnp_Jb},
  {KV_DISASM_FINAL, &Ia_jl_Jb}, {KV_DISASM_FINAL, &Ia_jnl_Jb}, {KV_DISASM_FINAL, &Ia_jle_Jb}, {KV_DISASM_FINAL, &Ia_jnle_Jb},
  {KV_DISASM_GROUPN, KvDisasmGroupG1EbIb}, {KV_DISASM_GROUPN, KvDisasmGroupG1EqId}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_GROUPN, KvDisasmGroupG1EqIb},
  {KV_DISASM_FINAL, &Ia_testb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_testq_Eq_Gq}, {KV_DISASM_FINAL, &Ia_xchgb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xchgq_Eq_Gq},
  {KV_DISASM_FINAL, &Ia_movb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_movq_Eq_Gq}, {KV_DISASM_FINAL, &Ia_movb_Gb_Eb}, {KV_DISASM_FINAL, &Ia_movq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_movw_Ew_Sw}, {KV_DISASM_FINAL, &Ia_leaq_Gq_Mq}, {KV_DISASM_FINAL, &Ia_movw_Sw_Ew}, {KV_DISASM_FINAL, &Ia_popq_Eq},
  {KV_DISASM_FINAL, &Ia_xchgq_RRX_RAX}, {KV_DISASM_FINAL, &Ia_xchgq_RRX_RAX}, {KV_DISASM_FINAL, &Ia_xchgq_RRX_RAX}, {KV_DISASM_FINAL, &Ia_xchgq_RRX_RAX},
  {KV_DISASM_FINAL, &Ia_xchgq_RRX_RAX}, {KV_DISASM_FINAL, &Ia_xchgq_RRX_RAX}, {KV_DISASM_FINAL, &Ia_xchgq_RRX_RAX}, {KV_DISASM_FINAL, &Ia_xchgq_RRX_RAX},
  {KV_DISASM_FINAL, &Ia_cdqe}, {KV_DISASM_FINAL, &Ia_cqo}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_fwait},
  {KV_DISASM_FINAL, &Ia_pushfq}, {KV_DISASM_FINAL, &Ia_popfq}, {KV_DISASM_FINAL, &Ia_sahf}, {KV_DISASM_FINAL, &Ia_lahf},
  {KV_DISASM_FINAL, &Ia_movb_AL_Ob}, {KV_DISASM_FINAL, &Ia_movq_RAX_Oq}, {KV_DISASM_FINAL, &Ia_movb_Ob_AL}, {KV_DISASM_FINAL, &Ia_movq_Oq_RAX},
  {KV_DISASM_FINAL, &Ia_movsb_Yb_Xb}, {KV_DISASM_FINAL, &Ia_movsq_Yq_Xq}, {KV_DISASM_FINAL, &Ia_cmpsb_Yb_Xb}, {KV_DISASM_FINAL, &Ia_cmpsq_Yq_Xq},
  {KV_DISASM_FINAL, &Ia_testb_AL_Ib}, {KV_DISASM_FINAL, &Ia_testq_RAX_sId}, {KV_DISASM_FINAL, &Ia_stosb_Yb_AL}, {KV_DISASM_FINAL, &Ia_stosq_Yq_RAX},
  {KV_DISASM_FINAL, &Ia_lodsb_AL_Xb}, {KV_DISASM_FINAL, &Ia_lodsq_RAX_Xq}, {KV_DISASM_FINAL, &Ia_scasb_Yb_AL}, {KV_DISASM_FINAL, &Ia_scasq_Yq_RAX},
  {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib},
  {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib}, {KV_DISASM_FINAL, &Ia_movb_R8_Ib},
  {KV_DISASM_FINAL, &Ia_movq_RRX_Iq}, {KV_DISASM_FINAL, &Ia_movq_RRX_Iq}, {KV_DISASM_FINAL, &Ia_movq_RRX_Iq}, {KV_DISASM_FINAL, &Ia_movq_RRX_Iq},
  {KV_DISASM_FINAL, &Ia_movq_RRX_Iq}, {KV_DISASM_FINAL, &Ia_movq_RRX_Iq}, {KV_DISASM_FINAL, &Ia_movq_RRX_Iq}, {KV_DISASM_FINAL, &Ia_movq_RRX_Iq},
  {KV_DISASM_GROUPN, KvDisasmGroupG2Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG2Eq}, {KV_DISASM_FINAL, &Ia_ret_Iw}, {KV_DISASM_FINAL, &Ia_ret},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_GROUPN, KvDisasmGroupG11Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG11Eq},
  {KV_DISASM_FINAL, &Ia_enter}, {KV_DISASM_FINAL, &Ia_leave}, {KV_DISASM_FINAL, &Ia_lret_Iw}, {KV_DISASM_FINAL, &Ia_lret},
  {KV_DISASM_FINAL, &Ia_int3}, {KV_DISASM_FINAL, &Ia_int_Ib}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_iretq},
  {KV_DISASM_GROUPN, KvDisasmGroupG2EbI1}, {KV_DISASM_GROUPN, KvDisasmGroupG2EqI1}, {KV_DISASM_GROUPN, KvDisasmGroupG2EbCL}, {KV_DISASM_GROUPN, KvDisasmGroupG2EqCL},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_xlat},
  {KV_DISASM_FPGROUP, KvDisasmFPGroupD8}, {KV_DISASM_FPGROUP, KvDisasmFPGroupD9}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDA}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDB},
  {KV_DISASM_FPGROUP, KvDisasmFPGroupDC}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDD}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDE}, {KV_DISASM_FPGROUP, KvDisasmFPGroupDF},
  {KV_DISASM_FINAL, &Ia_loopne_Jb}, {KV_DISASM_FINAL, &Ia_loope_Jb}, {KV_DISASM_FINAL, &Ia_loop_Jb}, {KV_DISASM_FINAL, &Ia_jrcxz_Jb},
  {KV_DISASM_FINAL, &Ia_inb_AL_Ib}, {KV_DISASM_FINAL, &Ia_inl_EAX_Ib}, {KV_DISASM_FINAL, &Ia_outb_Ib_AL}, {KV_DISASM_FINAL, &Ia_outl_Ib_EAX},
  {KV_DISASM_FINAL, &Ia_call_Jd}, {KV_DISASM_FINAL, &Ia_jmp_Jd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_jmp_Jb},
  {KV_DISASM_FINAL, &Ia_inb_AL_DX}, {KV_DISASM_FINAL, &Ia_inl_EAX_DX}, {KV_DISASM_FINAL, &Ia_outb_DX_AL}, {KV_DISASM_FINAL, &Ia_outl_DX_EAX},
  {KV_DISASM_FINAL, &Ia_prefix_lock}, {KV_DISASM_FINAL, &Ia_int1}, {KV_DISASM_FINAL, &Ia_prefix_repne}, {KV_DISASM_FINAL, &Ia_prefix_rep},
  {KV_DISASM_FINAL, &Ia_hlt}, {KV_DISASM_FINAL, &Ia_cmc}, {KV_DISASM_GROUPN, KvDisasmGroupG3Eb}, {KV_DISASM_GROUPN, KvDisasmGroupG3Eq},
  {KV_DISASM_FINAL, &Ia_clc}, {KV_DISASM_FINAL, &Ia_stc}, {KV_DISASM_FINAL, &Ia_cli}, {KV_DISASM_FINAL, &Ia_sti},
  {KV_DISASM_FINAL, &Ia_cld}, {KV_DISASM_FINAL, &Ia_std}, {KV_DISASM_GROUPN, KvDisasmGroupG4}, {KV_DISASM_GROUPN, KvDisasmGroup64G5q},
  {KV_DISASM_GROUPN, KvDisasmGroupG6}, {KV_DISASM_SPLIT_MOD, KvDisasmGroupModG7}, {KV_DISASM_FINAL, &Ia_larq_Gq_Ew}, {KV_DISASM_FINAL, &Ia_lslq_Gq_Ew},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_syscall}, {KV_DISASM_FINAL, &Ia_clts}, {KV_DISASM_FINAL, &Ia_sysret},
  {KV_DISASM_FINAL, &Ia_invd}, {KV_DISASM_FINAL, &Ia_wbinvd}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_ud2a},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_prefetch}, {KV_DISASM_FINAL, &Ia_femms}, {KV_DISASM_3DNOW, KvDisasm3DNowGroup},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f10}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f11}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f12}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f13},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f14}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f15}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f16}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f17},
  {KV_DISASM_GROUPN, KvDisasmGroupG16}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop},
  {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop}, {KV_DISASM_FINAL, &Ia_multibyte_nop},
  {KV_DISASM_FINAL, &Ia_movq_Rq_Cq}, {KV_DISASM_FINAL, &Ia_movq_Rq_Dq}, {KV_DISASM_FINAL, &Ia_movq_Cq_Rq}, {KV_DISASM_FINAL, &Ia_movq_Dq_Rq},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f28}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f29}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2b},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f2f},
  {KV_DISASM_FINAL, &Ia_wrmsr}, {KV_DISASM_FINAL, &Ia_rdtsc}, {KV_DISASM_FINAL, &Ia_rdmsr}, {KV_DISASM_FINAL, &Ia_rdpmc},
  {KV_DISASM_FINAL, &Ia_sysenter}, {KV_DISASM_FINAL, &Ia_sysexit}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_getsec},
  {KV_DISASM_3BYTE_OP, KvDisasm3ByteOpTable0f38}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_3BYTE_OP, KvDisasm3ByteOpTable0f3a}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_cmovoq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_cmovnoq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_cmovcq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_cmovncq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_cmovzq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_cmovnzq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_cmovnaq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_cmovaq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_cmovsq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_cmovnsq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_cmovpq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_cmovnpq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_cmovlq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_cmovnlq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_cmovngq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_cmovgq_Gq_Eq},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f50}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f51}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f52}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f53},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f54}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f55}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f56}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f57},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f58}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f59}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5b},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5e}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f5f},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f60}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f61}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f62}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f63},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f64}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f65}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f66}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f67},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f68}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f69}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6a}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6b},
  {KV_DISASM_PREFIX_66, &Ia_punpcklqdq_Vdq_Wdq}, {KV_DISASM_PREFIX_66, &Ia_punpckhqdq_Vdq_Wdq}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6eQ}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f6f},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f70}, {KV_DISASM_GROUPN, KvDisasmGroupG12}, {KV_DISASM_GROUPN, KvDisasmGroupG13}, {KV_DISASM_GROUPN, KvDisasmGroupG14},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f74}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f75}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f76}, {KV_DISASM_FINAL, &Ia_emms},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f78Q}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f79Q}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7c}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7d}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7eQ}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0f7f},
  {KV_DISASM_FINAL, &Ia_jo_Jd}, {KV_DISASM_FINAL, &Ia_jno_Jd}, {KV_DISASM_FINAL, &Ia_jb_Jd}, {KV_DISASM_FINAL, &Ia_jnb_Jd},
  {KV_DISASM_FINAL, &Ia_jz_Jd}, {KV_DISASM_FINAL, &Ia_jnz_Jd}, {KV_DISASM_FINAL, &Ia_jbe_Jd}, {KV_DISASM_FINAL, &Ia_jnbe_Jd},
  {KV_DISASM_FINAL, &Ia_js_Jd}, {KV_DISASM_FINAL, &Ia_jns_Jd}, {KV_DISASM_FINAL, &Ia_jp_Jd}, {KV_DISASM_FINAL, &Ia_jnp_Jd},
  {KV_DISASM_FINAL, &Ia_jl_Jd}, {KV_DISASM_FINAL, &Ia_jnl_Jd}, {KV_DISASM_FINAL, &Ia_jle_Jd}, {KV_DISASM_FINAL, &Ia_jnle_Jd},
  {KV_DISASM_FINAL, &Ia_seto_Eb}, {KV_DISASM_FINAL, &Ia_setno_Eb}, {KV_DISASM_FINAL, &Ia_setb_Eb}, {KV_DISASM_FINAL, &Ia_setnb_Eb},
  {KV_DISASM_FINAL, &Ia_setz_Eb}, {KV_DISASM_FINAL, &Ia_setnz_Eb}, {KV_DISASM_FINAL, &Ia_setbe_Eb}, {KV_DISASM_FINAL, &Ia_setnbe_Eb},
  {KV_DISASM_FINAL, &Ia_sets_Eb}, {KV_DISASM_FINAL, &Ia_setns_Eb}, {KV_DISASM_FINAL, &Ia_setp_Eb}, {KV_DISASM_FINAL, &Ia_setnp_Eb},
  {KV_DISASM_FINAL, &Ia_setl_Eb}, {KV_DISASM_FINAL, &Ia_setnl_Eb}, {KV_DISASM_FINAL, &Ia_setle_Eb}, {KV_DISASM_FINAL, &Ia_setnle_Eb},
  {KV_DISASM_FINAL, &Ia_pushq_FS}, {KV_DISASM_FINAL, &Ia_popq_FS}, {KV_DISASM_FINAL, &Ia_cpuid}, {KV_DISASM_FINAL, &Ia_btq_Eq_Gq},
  {KV_DISASM_FINAL, &Ia_shldq_Eq_Gq_Ib}, {KV_DISASM_FINAL, &Ia_shldq_Eq_Gq_CL}, {KV_DISASM_FINAL, &Ia_Invalid}, {KV_DISASM_FINAL, &Ia_Invalid},
  {KV_DISASM_FINAL, &Ia_pushq_GS}, {KV_DISASM_FINAL, &Ia_popq_GS}, {KV_DISASM_FINAL, &Ia_rsm}, {KV_DISASM_FINAL, &Ia_btsq_Eq_Gq},
  {KV_DISASM_FINAL, &Ia_shrdq_Eq_Gq_Ib}, {KV_DISASM_FINAL, &Ia_shrdq_Eq_Gq_CL}, {KV_DISASM_SPLIT_MOD, KvDisasmGroupModG15}, {KV_DISASM_FINAL, &Ia_imulq_Gq_Eq},
  {KV_DISASM_FINAL, &Ia_cmpxchgb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_cmpxchgq_Eq_Gq}, {KV_DISASM_FINAL, &Ia_lssq_Gq_Mp}, {KV_DISASM_FINAL, &Ia_btrq_Eq_Gq},
  {KV_DISASM_FINAL, &Ia_lfsq_Gq_Mp}, {KV_DISASM_FINAL, &Ia_lgsq_Gq_Mp}, {KV_DISASM_FINAL, &Ia_movzbq_Gq_Eb}, {KV_DISASM_FINAL, &Ia_movzwq_Gq_Ew},
  {KV_DISASM_PREFIX_F3, &Ia_popcnt_Gq_Eq}, {KV_DISASM_FINAL, &Ia_ud2b}, {KV_DISASM_GROUPN, KvDisasmGroupG8EqIb}, {KV_DISASM_FINAL, &Ia_btcq_Eq_Gq},
  {KV_DISASM_FINAL, &Ia_bsfq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_bsrq_Gq_Eq}, {KV_DISASM_FINAL, &Ia_movsbq_Gq_Eb}, {KV_DISASM_FINAL, &Ia_movswq_Gq_Ew},
  {KV_DISASM_FINAL, &Ia_xaddb_Eb_Gb}, {KV_DISASM_FINAL, &Ia_xaddq_Eq_Gq}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc3Q},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fc6}, {KV_DISASM_GROUPN, KvDisasmGroupG9q},
  {KV_DISASM_FINAL, &Ia_bswapq_RRX}, {KV_DISASM_FINAL, &Ia_bswapq_RRX}, {KV_DISASM_FINAL, &Ia_bswapq_RRX}, {KV_DISASM_FINAL, &Ia_bswapq_RRX},
  {KV_DISASM_FINAL, &Ia_bswapq_RRX}, {KV_DISASM_FINAL, &Ia_bswapq_RRX}, {KV_DISASM_FINAL, &Ia_bswapq_RRX}, {KV_DISASM_FINAL, &Ia_bswapq_RRX},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd0}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fd9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fda}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdc}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdd}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fde}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fdf},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe0}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fe9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fea}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0feb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fec}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fed}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fee}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0fef},
  {KV_DISASM_PREFIX_F2, &Ia_lddqu_Vdq_Mdq}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff1}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff2}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff3},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff4}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff5}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff6}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff7},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff8}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ff9}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffa}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffb},
  {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffc}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffd}, {KV_DISASM_PREFIX_SSE, KvDisasmGroupSSE_0ffe}, {KV_DISASM_FINAL, &Ia_Invalid},
};

extern const uint8_t instruction_has_modrm[512] = {
  1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0,
  1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0,
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1,
  1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1,
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
};
