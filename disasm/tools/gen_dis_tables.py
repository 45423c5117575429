#!/usr/bin/env python3
"""Writes disasm/dis_tables.cc: the instruction records and opcode tables.

The records are named Ia_<AT&T mnemonic>_<operand printers>; their texts and
printers are derived from the name (with the exceptions listed below), and
the tables are described per opcode with their 16-, 32- and 64-bit forms.
Run: python3 disasm/tools/gen_dis_tables.py > disasm/dis_tables.cc
     python3 disasm/tools/gen_dis_tables.py --check disasm/dis_tables.cc
     (exit status 1 when the file is not what the script writes)
"""
import sys

RECORDS = """
 Invalid aaa aad aam aas adcb_AL_Ib adcb_Eb_Gb adcb_Eb_Ib adcb_Gb_Eb adcl_EAX_Id adcl_Ed_Gd
adcl_Ed_Id adcl_Ed_sIb adcl_Gd_Ed adcq_Eq_Gq adcq_Eq_sIb adcq_Eq_sId adcq_Gq_Eq adcq_RAX_sId
adcw_AX_Iw adcw_Ew_Gw adcw_Ew_Iw adcw_Ew_sIb adcw_Gw_Ew addb_AL_Ib addb_Eb_Gb addb_Eb_Ib
addb_Gb_Eb addl_EAX_Id addl_Ed_Gd addl_Ed_Id addl_Ed_sIb addl_Gd_Ed addpd_Vpd_Wpd addps_Vps_Wps
addq_Eq_Gq addq_Eq_sIb addq_Eq_sId addq_Gq_Eq addq_RAX_sId addsd_Vsd_Wsd addss_Vss_Wss
addsubpd_Vpd_Wpd addsubps_Vps_Wps addw_AX_Iw addw_Ew_Gw addw_Ew_Iw addw_Ew_sIb addw_Gw_Ew
aesdec_Vdq_Wdq aesdeclast_Vdq_Wdq aesenc_Vdq_Wdq aesenclast_Vdq_Wdq aesimc_Vdq_Wdq
aeskeygenassist_Vdq_Wdq_Ib andb_AL_Ib andb_Eb_Gb andb_Eb_Ib andb_Gb_Eb andl_EAX_Id andl_Ed_Gd
andl_Ed_Id andl_Ed_sIb andl_Gd_Ed andnpd_Vpd_Wpd andnps_Vps_Wps andpd_Vpd_Wpd andps_Vps_Wps
andq_Eq_Gq andq_Eq_sIb andq_Eq_sId andq_Gq_Eq andq_RAX_sId andw_AX_Iw andw_Ew_Gw andw_Ew_Iw
andw_Ew_sIb andw_Gw_Ew arpl_Ew_Gw blendpd_Vpd_Wpd_Ib blendps_Vps_Wps_Ib blendvpd_Vpd_Wpd
blendvps_Vps_Wps boundl_Gd_Ma boundw_Gw_Ma bsfl_Gd_Ed bsfq_Gq_Eq bsfw_Gw_Ew bsrl_Gd_Ed
bsrq_Gq_Eq bsrw_Gw_Ew bswapl_ERX bswapq_RRX btcl_Ed_Gd btcl_Ed_Ib btcq_Eq_Gq btcq_Eq_Ib
btcw_Ew_Gw btcw_Ew_Ib btl_Ed_Gd btl_Ed_Ib btq_Eq_Gq btq_Eq_Ib btrl_Ed_Gd btrl_Ed_Ib btrq_Eq_Gq
btrq_Eq_Ib btrw_Ew_Gw btrw_Ew_Ib btsl_Ed_Gd btsl_Ed_Ib btsq_Eq_Gq btsq_Eq_Ib btsw_Ew_Gw
btsw_Ew_Ib btw_Ew_Gw btw_Ew_Ib call_Ed call_Eq call_Ew call_Jd call_Jw cbw cdq cdqe cflush clc
cld cli clts cmc cmoval_Gd_Ed cmovaq_Gq_Eq cmovaw_Gw_Ew cmovcl_Gd_Ed cmovcq_Gq_Eq cmovcw_Gw_Ew
cmovgl_Gd_Ed cmovgq_Gq_Eq cmovgw_Gw_Ew cmovll_Gd_Ed cmovlq_Gq_Eq cmovlw_Gw_Ew cmovnal_Gd_Ed
cmovnaq_Gq_Eq cmovnaw_Gw_Ew cmovncl_Gd_Ed cmovncq_Gq_Eq cmovncw_Gw_Ew cmovngl_Gd_Ed
cmovngq_Gq_Eq cmovngw_Gw_Ew cmovnll_Gd_Ed cmovnlq_Gq_Eq cmovnlw_Gw_Ew cmovnol_Gd_Ed
cmovnoq_Gq_Eq cmovnow_Gw_Ew cmovnpl_Gd_Ed cmovnpq_Gq_Eq cmovnpw_Gw_Ew cmovnsl_Gd_Ed
cmovnsq_Gq_Eq cmovnsw_Gw_Ew cmovnzl_Gd_Ed cmovnzq_Gq_Eq cmovnzw_Gw_Ew cmovol_Gd_Ed cmovoq_Gq_Eq
cmovow_Gw_Ew cmovpl_Gd_Ed cmovpq_Gq_Eq cmovpw_Gw_Ew cmovsl_Gd_Ed cmovsq_Gq_Eq cmovsw_Gw_Ew
cmovzl_Gd_Ed cmovzq_Gq_Eq cmovzw_Gw_Ew cmpb_AL_Ib cmpb_Eb_Gb cmpb_Eb_Ib cmpb_Gb_Eb cmpl_EAX_Id
cmpl_Ed_Gd cmpl_Ed_Id cmpl_Ed_sIb cmpl_Gd_Ed cmppd_Vpd_Wpd_Ib cmpps_Vps_Wps_Ib cmpq_Eq_Gq
cmpq_Eq_sIb cmpq_Eq_sId cmpq_Gq_Eq cmpq_RAX_sId cmpsb_Yb_Xb cmpsd_Vsd_Wsd_Ib cmpsl_Yd_Xd
cmpsq_Yq_Xq cmpss_Vss_Wss_Ib cmpsw_Yw_Xw cmpw_AX_Iw cmpw_Ew_Gw cmpw_Ew_Iw cmpw_Ew_sIb cmpw_Gw_Ew
cmpxchg16b_Mdq cmpxchg8b_Mq cmpxchgb_Eb_Gb cmpxchgl_Ed_Gd cmpxchgq_Eq_Gq cmpxchgw_Ew_Gw
comisd_Vsd_Wsd comiss_Vss_Wss cpuid cqo crc32_Gd_Eb crc32_Gd_Ed crc32_Gd_Eq crc32_Gd_Ew
cvtdq2pd_Vpd_Wq cvtdq2ps_Vps_Wdq cvtpd2dq_Vq_Wpd cvtpd2pi_Pq_Wpd cvtpd2ps_Vps_Wpd
cvtpi2pd_Vpd_Qq cvtpi2ps_Vps_Qq cvtps2dq_Vdq_Wps cvtps2pd_Vpd_Wps cvtps2pi_Pq_Wps
cvtsd2si_Gy_Wsd cvtsd2ss_Vss_Wsd cvtsi2sd_Vsd_Ey cvtsi2ss_Vss_Ey cvtss2sd_Vsd_Wss
cvtss2si_Gy_Wss cvttpd2dq_Vq_Wpd cvttpd2pi_Pq_Wpd cvttps2dq_Vdq_Wps cvttps2pi_Pq_Wps
cvttsd2si_Gy_Wsd cvttss2si_Gy_Wss cwd cwde daa das decb_Eb decl_ERX decl_Ed decq_Eq decw_Ew
decw_RX divb_AL_Eb divl_EAX_Ed divpd_Vpd_Wpd divps_Vps_Wps divq_RAX_Eq divsd_Vsd_Wsd
divss_Vss_Wss divw_AX_Ew dppd_Vpd_Wpd_Ib dpps_Vps_Wps_Ib emms enter error extractps_Ed_Vdq_Ib
extrq_Vdq_IbIb extrq_Vdq_Udq f2xm1 fabs fadd_ST0_STi fadd_STi_ST0 faddl_Mq faddp_STi_ST0
fadds_Md fbldt_Mt fbstpt_Mt fchs fcmovb_ST0_STi fcmovbe_ST0_STi fcmove_ST0_STi fcmovnb_ST0_STi
fcmovnbe_ST0_STi fcmovne_ST0_STi fcmovnu_ST0_STi fcmovu_ST0_STi fcom_STi fcomi_ST0_STi
fcomip_ST0_STi fcoml_Mq fcomp_STi fcompl_Mq fcompp fcomps_Md fcoms_Md fcos fdecstp fdisi
fdiv_ST0_STi fdiv_STi_ST0 fdivl_Mq fdivp_STi_ST0 fdivr_ST0_STi fdivr_STi_ST0 fdivrl_Mq
fdivrp_STi_ST0 fdivrs_Md fdivs_Md femms feni ffree_STi ffreep_STi fiaddl_Md fiadds_Mw ficoml_Md
ficompl_Md ficomps_Mw ficoms_Mw fidivl_Md fidivrl_Md fidivrs_Mw fidivs_Mw fildl_Md fildq_Mq
filds_Mw fimull_Md fimuls_Mw fincstp fistl_Md fistpl_Md fistpq_Mq fistps_Mw fists_Mw fisttpl_Md
fisttpq_Mq fisttps_Mw fisubl_Md fisubrl_Md fisubrs_Mw fisubs_Mw fld1 fld_STi fldcw fldenv fldl2e
fldl2t fldl_Mq fldlg2 fldln2 fldpi flds_Md fldt_Mt fldz fmul_ST0_STi fmul_STi_ST0 fmull_Mq
fmulp_STi_ST0 fmuls_Md fnclex fninit fnop fnsave fnstcw fnstenv fnstsw fnstsw_AX fpatan fprem
fprem1 fptan frndint frstor fscale fsetpm fsin fsincos fsqrt fst_STi fstl_Mq fstp_STi fstpl_Mq
fstps_Md fstpt_Mt fsts_Md fsub_ST0_STi fsub_STi_ST0 fsubl_Mq fsubp_STi_ST0 fsubr_ST0_STi
fsubr_STi_ST0 fsubrl_Mq fsubrp_STi_ST0 fsubrs_Md fsubs_Md ftst fucom_STi fucomi_ST0_STi
fucomip_ST0_STi fucomp_STi fucompp fwait fxam fxch fxrstor fxsave fxtract fyl2x fyl2xp1 getsec
haddpd_Vpd_Wpd haddps_Vps_Wps hlt hsubpd_Vpd_Wpd hsubps_Vps_Wps idivb_AL_Eb idivl_EAX_Ed
idivq_RAX_Eq idivw_AX_Ew imulb_AL_Eb imull_EAX_Ed imull_Gd_Ed imull_Gd_Ed_Id imull_Gd_Ed_sIb
imulq_Gq_Eq imulq_Gq_Eq_sIb imulq_Gq_Eq_sId imulq_RAX_Eq imulw_AX_Ew imulw_Gw_Ew imulw_Gw_Ew_Iw
imulw_Gw_Ew_sIb inb_AL_DX inb_AL_Ib incb_Eb incl_ERX incl_Ed incq_Eq incw_Ew incw_RX inl_EAX_DX
inl_EAX_Ib insb_Yb_DX insertps_Vps_Wss_Ib insertq_Vdq_Udq insertq_Vdq_Udq_IbIb insl_Yd_DX
insw_Yw_DX int1 int3 int_Ib into invd invept_Gy_Mdq invlpg invvpid_Gy_Mdq inw_AX_DX inw_AX_Ib
iretl iretq iretw jb_Jb jb_Jd jb_Jw jbe_Jb jbe_Jd jbe_Jw jcxz_Jb jecxz_Jb jl_Jb jl_Jd jl_Jw
jle_Jb jle_Jd jle_Jw jmp_Ed jmp_Eq jmp_Ew jmp_Jb jmp_Jd jmp_Jw jnb_Jb jnb_Jd jnb_Jw jnbe_Jb
jnbe_Jd jnbe_Jw jnl_Jb jnl_Jd jnl_Jw jnle_Jb jnle_Jd jnle_Jw jno_Jb jno_Jd jno_Jw jnp_Jb jnp_Jd
jnp_Jw jns_Jb jns_Jd jns_Jw jnz_Jb jnz_Jd jnz_Jw jo_Jb jo_Jd jo_Jw jp_Jb jp_Jd jp_Jw jrcxz_Jb
js_Jb js_Jd js_Jw jz_Jb jz_Jd jz_Jw lahf larl_Gd_Ew larq_Gq_Ew larw_Gw_Ew lcall_Apd lcall_Apw
lcall_Mp lddqu_Vdq_Mdq ldmxcsr ldsl_Gd_Mp ldsw_Gw_Mp leal_Gd_Md leaq_Gq_Mq leave leaw_Gw_Mw
lesl_Gd_Mp lesw_Gw_Mp lfence lfsl_Gd_Mp lfsq_Gq_Mp lfsw_Gw_Mp lgdt lgsl_Gd_Mp lgsq_Gq_Mp
lgsw_Gw_Mp lidt ljmp_Apd ljmp_Apw ljmp_Mp lldt lmsw_Ew lodsb_AL_Xb lodsl_EAX_Xd lodsq_RAX_Xq
lodsw_AX_Xw loop_Jb loope_Jb loopne_Jb lret lret_Iw lsll_Gd_Ew lslq_Gq_Ew lslw_Gw_Ew lssl_Gd_Mp
lssq_Gq_Mp lssw_Gw_Mp ltr maskmovdqu_Vdq_Udq maskmovq_Pq_Nq maxpd_Vpd_Wpd maxps_Vps_Wps
maxsd_Vsd_Wsd maxss_Vss_Wss mfence minpd_Vpd_Wpd minps_Vps_Wps minsd_Vsd_Wsd minss_Vss_Wss
monitor movapd_Vpd_Wpd movapd_Wpd_Vpd movaps_Vps_Wps movaps_Wps_Vps movb_AL_Ob movb_Eb_Gb
movb_Eb_Ib movb_Gb_Eb movb_Ob_AL movb_R8_Ib movbe_Ed_Gd movbe_Eq_Gq movbe_Ew_Gw movbe_Gd_Ed
movbe_Gq_Eq movbe_Gw_Ew movd_Ed_Pq movd_Ed_Vd movd_Pq_Ed movd_Vdq_Ed movddup_Vdq_Wq
movdq2q_Pq_Udq movdqa_Vdq_Wdq movdqa_Wdq_Vdq movdqu_Vdq_Wdq movdqu_Wdq_Vdq movhlps_Vps_Udq
movhpd_Mq_Vpd movhpd_Vpd_Mq movhps_Mq_Vps movhps_Vps_Mq movl_Cd_Rd movl_Dd_Rd movl_EAX_Od
movl_ERX_Id movl_Ed_Gd movl_Ed_Id movl_Gd_Ed movl_Od_EAX movl_Rd_Cd movl_Rd_Dd movl_Rd_Td
movl_Td_Rd movlhps_Vps_Udq movlpd_Mq_Vpd movlpd_Vpd_Mq movlps_Mq_Vps movlps_Vps_Mq
movmskpd_Gd_Upd movmskps_Gd_Ups movntdq_Mdq_Vdq movntdqa_Vdq_Mdq movnti_Md_Gd movntiq_Mq_Gq
movntpd_Mpd_Vpd movntps_Mps_Vps movntq_Mq_Pq movntsd_Msd_Vsd movntss_Mss_Vss movq2dq_Vdq_Qq
movq_Cq_Rq movq_Dq_Rq movq_Eq_Gq movq_Eq_Pq movq_Eq_Vq movq_Eq_sId movq_Gq_Eq movq_Oq_RAX
movq_Pq_Eq movq_Pq_Qq movq_Qq_Pq movq_RAX_Oq movq_RRX_Iq movq_Rq_Cq movq_Rq_Dq movq_Vdq_Eq
movq_Vq_Wq movq_Wq_Vq movsb_Yb_Xb movsbl_Gd_Eb movsbq_Gq_Eb movsbw_Gw_Eb movsd_Vsd_Wsd
movsd_Wsd_Vsd movshdup_Vdq_Wdq movsl_Yd_Xd movsldup_Vdq_Wdq movslq_Gq_Ed movsq_Yq_Xq
movss_Vss_Wss movss_Wss_Vss movsw_Yw_Xw movswl_Gd_Ew movswq_Gq_Ew movupd_Vpd_Wpd movupd_Wpd_Vpd
movups_Vps_Wps movups_Wps_Vps movw_AX_Ow movw_Ew_Gw movw_Ew_Iw movw_Ew_Sw movw_Gw_Ew movw_Ow_AX
movw_RX_Iw movw_Sw_Ew movzbl_Gd_Eb movzbq_Gq_Eb movzbw_Gw_Eb movzwl_Gd_Ew movzwq_Gq_Ew
mpsadbw_Vdq_Wdq_Ib mulb_AL_Eb mull_EAX_Ed mulpd_Vpd_Wpd mulps_Vps_Wps mulq_RAX_Eq mulsd_Vsd_Wsd
mulss_Vss_Wss multibyte_nop mulw_AX_Ew mwait negb_Eb negl_Ed negq_Eq negw_Ew nop notb_Eb notl_Ed
notq_Eq notw_Ew orb_AL_Ib orb_Eb_Gb orb_Eb_Ib orb_Gb_Eb orl_EAX_Id orl_Ed_Gd orl_Ed_Id
orl_Ed_sIb orl_Gd_Ed orpd_Vpd_Wpd orps_Vps_Wps orq_Eq_Gq orq_Eq_sIb orq_Eq_sId orq_Gq_Eq
orq_RAX_sId orw_AX_Iw orw_Ew_Gw orw_Ew_Iw orw_Ew_sIb orw_Gw_Ew outb_DX_AL outb_Ib_AL outl_DX_EAX
outl_Ib_EAX outsb_DX_Xb outsl_DX_Xd outsw_DX_Xw outw_DX_AX outw_Ib_AX pabsb_Pq_Qq pabsb_Vdq_Wdq
pabsd_Pq_Qq pabsd_Vdq_Wdq pabsw_Pq_Qq pabsw_Vdq_Wdq packssdw_Pq_Qq packssdw_Vdq_Wdq
packsswb_Pq_Qq packsswb_Vdq_Wdq packusdw_Vdq_Wdq packuswb_Pq_Qq packuswb_Vdq_Wdq paddb_Pq_Qq
paddb_Vdq_Wdq paddd_Pq_Qq paddd_Vdq_Wdq paddq_Pq_Qq paddq_Vdq_Wdq paddsb_Pq_Qq paddsb_Vdq_Wdq
paddsw_Pq_Qq paddsw_Vdq_Wdq paddusb_Pq_Qq paddusb_Vdq_Wdq paddusw_Pq_Qq paddusw_Vdq_Wdq
paddw_Pq_Qq paddw_Vdq_Wdq palignr_Pq_Qq_Ib palignr_Vdq_Wdq_Ib pand_Pq_Qq pand_Vdq_Wdq
pandn_Pq_Qq pandn_Vdq_Wdq pause pavgb_Pq_Qq pavgb_Vdq_Wdq pavgw_Pq_Qq pavgw_Vdq_Wdq
pblendvb_Vdq_Wdq pblendw_Vdq_Wdq_Ib pclmulqdq_Vdq_Wdq_Ib pcmpeqb_Pq_Qq pcmpeqb_Vdq_Wdq
pcmpeqd_Pq_Qq pcmpeqd_Vdq_Wdq pcmpeqq_Vdq_Wdq pcmpeqw_Pq_Qq pcmpeqw_Vdq_Wdq pcmpestri_Vdq_Wdq_Ib
pcmpestrm_Vdq_Wdq_Ib pcmpgtb_Pq_Qq pcmpgtb_Vdq_Wdq pcmpgtd_Pq_Qq pcmpgtd_Vdq_Wdq pcmpgtq_Vdq_Wdq
pcmpgtw_Pq_Qq pcmpgtw_Vdq_Wdq pcmpistri_Vdq_Wdq_Ib pcmpistrm_Vdq_Wdq_Ib pextrb_Ebd_Vdq_Ib
pextrd_Ed_Vdq_Ib pextrq_Eq_Vdq_Ib pextrw_Ewd_Vdq_Ib pextrw_Gd_Nq_Ib pextrw_Gd_Udq_Ib pf2id_Pq_Qq
pf2iw_Pq_Qq pfacc_Pq_Qq pfadd_Pq_Qq pfcmpeq_Pq_Qq pfcmpge_Pq_Qq pfcmpgt_Pq_Qq pfmax_Pq_Qq
pfmin_Pq_Qq pfmul_Pq_Qq pfnacc_Pq_Qq pfpnacc_Pq_Qq pfrcp_Pq_Qq pfrcpit1_Pq_Qq pfrcpit2_Pq_Qq
pfrsqit1_Pq_Qq pfrsqrt_Pq_Qq pfsub_Pq_Qq pfsubr_Pq_Qq phaddd_Pq_Qq phaddd_Vdq_Wdq phaddsw_Pq_Qq
phaddsw_Vdq_Wdq phaddw_Pq_Qq phaddw_Vdq_Wdq phminposuw_Vdq_Wdq phsubd_Pq_Qq phsubd_Vdq_Wdq
phsubsw_Pq_Qq phsubsw_Vdq_Wdq phsubw_Pq_Qq phsubw_Vdq_Wdq pi2fd_Pq_Qq pi2fw_Pq_Qq
pinsrb_Vdq_Ed_Ib pinsrd_Vdq_Ed_Ib pinsrq_Vdq_Eq_Ib pinsrw_Pq_Ew_Ib pinsrw_Vdq_Ew_Ib
pmaddubsw_Pq_Qq pmaddubsw_Vdq_Wdq pmaddwd_Pq_Qq pmaddwd_Vdq_Wdq pmaxsb_Vdq_Wdq pmaxsd_Vdq_Wdq
pmaxsw_Pq_Qq pmaxsw_Vdq_Wdq pmaxub_Pq_Qq pmaxub_Vdq_Wdq pmaxud_Vdq_Wdq pmaxuw_Vdq_Wdq
pminsb_Vdq_Wdq pminsd_Vdq_Wdq pminsw_Pq_Qq pminsw_Vdq_Wdq pminub_Pq_Qq pminub_Vdq_Wdq
pminud_Vdq_Wdq pminuw_Vdq_Wdq pmovmskb_Gd_Nq pmovmskb_Gd_Udq pmovsxbd_Vdq_Wd pmovsxbq_Vdq_Ww
pmovsxbw_Vdq_Wq pmovsxdq_Vdq_Wq pmovsxwd_Vdq_Wq pmovsxwq_Vdq_Wd pmovzxbd_Vdq_Wd pmovzxbq_Vdq_Ww
pmovzxbw_Vdq_Wq pmovzxdq_Vdq_Wq pmovzxwd_Vdq_Wq pmovzxwq_Vdq_Wd pmuldq_Vdq_Wdq pmulhrsw_Pq_Qq
pmulhrsw_Vdq_Wdq pmulhrw_Pq_Qq pmulhuw_Pq_Qq pmulhuw_Vdq_Wdq pmulhw_Pq_Qq pmulhw_Vdq_Wdq
pmulld_Vdq_Wdq pmullw_Pq_Qq pmullw_Vdq_Wdq pmuludq_Pq_Qq pmuludq_Vdq_Wdq popal popaw
popcnt_Gd_Ed popcnt_Gq_Eq popcnt_Gw_Ew popfl popfq popfw popl_DS popl_ERX popl_ES popl_Ed
popl_FS popl_GS popl_SS popq_Eq popq_FS popq_GS popq_RRX popw_DS popw_ES popw_Ew popw_FS popw_GS
popw_RX popw_SS por_Pq_Qq por_Vdq_Wdq prefetch prefetch_hint prefetchnta prefetcht0 prefetcht1
prefetcht2 prefix_asize prefix_cs prefix_ds prefix_es prefix_fs prefix_gs prefix_lock
prefix_osize prefix_rep prefix_repne prefix_rex prefix_ss psadbw_Pq_Qq psadbw_Vdq_Wdq
pshufb_Pq_Qq pshufb_Vdq_Wdq pshufd_Vdq_Wdq_Ib pshufhw_Vdq_Wdq_Ib pshuflw_Vdq_Wdq_Ib
pshufw_Pq_Qq_Ib psignb_Pq_Qq psignb_Vdq_Wdq psignd_Pq_Qq psignd_Vdq_Wdq psignw_Pq_Qq
psignw_Vdq_Wdq pslld_Nq_Ib pslld_Pq_Qq pslld_Udq_Ib pslld_Vdq_Wdq pslldq_Udq_Ib psllq_Nq_Ib
psllq_Pq_Qq psllq_Udq_Ib psllq_Vdq_Wdq psllw_Nq_Ib psllw_Pq_Qq psllw_Udq_Ib psllw_Vdq_Wdq
psrad_Nq_Ib psrad_Pq_Qq psrad_Udq_Ib psrad_Vdq_Wdq psraw_Nq_Ib psraw_Pq_Qq psraw_Udq_Ib
psraw_Vdq_Wdq psrld_Nq_Ib psrld_Pq_Qq psrld_Udq_Ib psrld_Vdq_Wdq psrldq_Udq_Ib psrlq_Nq_Ib
psrlq_Pq_Qq psrlq_Udq_Ib psrlq_Vdq_Wdq psrlw_Nq_Ib psrlw_Pq_Qq psrlw_Udq_Ib psrlw_Vdq_Wdq
psubb_Pq_Qq psubb_Vdq_Wdq psubd_Pq_Qq psubd_Vdq_Wdq psubq_Pq_Qq psubq_Vdq_Wdq psubsb_Pq_Qq
psubsb_Vdq_Wdq psubsw_Pq_Qq psubsw_Vdq_Wdq psubusb_Pq_Qq psubusb_Vdq_Wdq psubusw_Pq_Qq
psubusw_Vdq_Wdq psubw_Pq_Qq psubw_Vdq_Wdq pswapd_Pq_Qq ptest_Vdq_Wdq punpckhbw_Pq_Qq
punpckhbw_Vdq_Wdq punpckhdq_Pq_Qq punpckhdq_Vdq_Wdq punpckhqdq_Vdq_Wdq punpckhwd_Pq_Qq
punpckhwd_Vdq_Wdq punpcklbw_Pq_Qd punpcklbw_Vdq_Wdq punpckldq_Pq_Qd punpckldq_Vdq_Wdq
punpcklqdq_Vdq_Wdq punpcklwd_Pq_Qd punpcklwd_Vdq_Wdq pushal pushaw pushfl pushfq pushfw pushl_CS
pushl_DS pushl_ERX pushl_ES pushl_Ed pushl_FS pushl_GS pushl_Id pushl_SS pushl_sIb pushq_Eq
pushq_FS pushq_GS pushq_RRX pushq_sIb pushq_sId pushw_CS pushw_DS pushw_ES pushw_Ew pushw_FS
pushw_GS pushw_Iw pushw_RX pushw_SS pushw_sIb pxor_Pq_Qq pxor_Vdq_Wdq rclb_Eb_CL rclb_Eb_I1
rclb_Eb_Ib rcll_Ed_CL rcll_Ed_I1 rcll_Ed_Ib rclq_Eq_CL rclq_Eq_I1 rclq_Eq_Ib rclw_Ew_CL
rclw_Ew_I1 rclw_Ew_Ib rcpps_Vps_Wps rcpss_Vss_Wss rcrb_Eb_CL rcrb_Eb_I1 rcrb_Eb_Ib rcrl_Ed_CL
rcrl_Ed_I1 rcrl_Ed_Ib rcrq_Eq_CL rcrq_Eq_I1 rcrq_Eq_Ib rcrw_Ew_CL rcrw_Ew_I1 rcrw_Ew_Ib
rdfsbase_Ry rdgsbase_Ry rdmsr rdpmc rdtsc rdtscp ret ret_Iw rolb_Eb_CL rolb_Eb_I1 rolb_Eb_Ib
roll_Ed_CL roll_Ed_I1 roll_Ed_Ib rolq_Eq_CL rolq_Eq_I1 rolq_Eq_Ib rolw_Ew_CL rolw_Ew_I1
rolw_Ew_Ib rorb_Eb_CL rorb_Eb_I1 rorb_Eb_Ib rorl_Ed_CL rorl_Ed_I1 rorl_Ed_Ib rorq_Eq_CL
rorq_Eq_I1 rorq_Eq_Ib rorw_Ew_CL rorw_Ew_I1 rorw_Ew_Ib roundpd_Vpd_Wpd_Ib roundps_Vps_Wps_Ib
roundsd_Vsd_Wsd_Ib roundss_Vss_Wss_Ib rsm rsqrtps_Vps_Wps rsqrtss_Vss_Wss sahf salc sarb_Eb_CL
sarb_Eb_I1 sarb_Eb_Ib sarl_Ed_CL sarl_Ed_I1 sarl_Ed_Ib sarq_Eq_CL sarq_Eq_I1 sarq_Eq_Ib
sarw_Ew_CL sarw_Ew_I1 sarw_Ew_Ib sbbb_AL_Ib sbbb_Eb_Gb sbbb_Eb_Ib sbbb_Gb_Eb sbbl_EAX_Id
sbbl_Ed_Gd sbbl_Ed_Id sbbl_Ed_sIb sbbl_Gd_Ed sbbq_Eq_Gq sbbq_Eq_sIb sbbq_Eq_sId sbbq_Gq_Eq
sbbq_RAX_sId sbbw_AX_Iw sbbw_Ew_Gw sbbw_Ew_Iw sbbw_Ew_sIb sbbw_Gw_Ew scasb_Yb_AL scasl_Yd_EAX
scasq_Yq_RAX scasw_Yw_AX setb_Eb setbe_Eb setl_Eb setle_Eb setnb_Eb setnbe_Eb setnl_Eb setnle_Eb
setno_Eb setnp_Eb setns_Eb setnz_Eb seto_Eb setp_Eb sets_Eb setz_Eb sfence sgdt shlb_Eb_CL
shlb_Eb_I1 shlb_Eb_Ib shldl_Ed_Gd_CL shldl_Ed_Gd_Ib shldq_Eq_Gq_CL shldq_Eq_Gq_Ib shldw_Ew_Gw_CL
shldw_Ew_Gw_Ib shll_Ed_CL shll_Ed_I1 shll_Ed_Ib shlq_Eq_CL shlq_Eq_I1 shlq_Eq_Ib shlw_Ew_CL
shlw_Ew_I1 shlw_Ew_Ib shrb_Eb_CL shrb_Eb_I1 shrb_Eb_Ib shrdl_Ed_Gd_CL shrdl_Ed_Gd_Ib
shrdq_Eq_Gq_CL shrdq_Eq_Gq_Ib shrdw_Ew_Gw_CL shrdw_Ew_Gw_Ib shrl_Ed_CL shrl_Ed_I1 shrl_Ed_Ib
shrq_Eq_CL shrq_Eq_I1 shrq_Eq_Ib shrw_Ew_CL shrw_Ew_I1 shrw_Ew_Ib shufpd_Vpd_Wpd_Ib
shufps_Vps_Wps_Ib sidt sldt smsw_Ew sqrtpd_Vpd_Wpd sqrtps_Vps_Wps sqrtsd_Vsd_Wsd sqrtss_Vss_Wss
stc std sti stmxcsr stosb_Yb_AL stosl_Yd_EAX stosq_Yq_RAX stosw_Yw_AX str subb_AL_Ib subb_Eb_Gb
subb_Eb_Ib subb_Gb_Eb subl_EAX_Id subl_Ed_Gd subl_Ed_Id subl_Ed_sIb subl_Gd_Ed subpd_Vpd_Wpd
subps_Vps_Wps subq_Eq_Gq subq_Eq_sIb subq_Eq_sId subq_Gq_Eq subq_RAX_sId subsd_Vsd_Wsd
subss_Vss_Wss subw_AX_Iw subw_Ew_Gw subw_Ew_Iw subw_Ew_sIb subw_Gw_Ew swapgs syscall sysenter
sysexit sysret testb_AL_Ib testb_Eb_Gb testb_Eb_Ib testl_EAX_Id testl_Ed_Gd testl_Ed_Id
testq_Eq_Gq testq_Eq_sId testq_RAX_sId testw_AX_Iw testw_Ew_Gw testw_Ew_Iw ucomisd_Vsd_Wsd
ucomiss_Vss_Wss ud2a ud2b unpckhpd_Vpd_Wdq unpckhps_Vps_Wdq unpcklpd_Vpd_Wdq unpcklps_Vps_Wdq
verr verw vmcall vmclear_Mq vmlaunch vmptrld_Mq vmptrst_Mq vmread_Ed_Gd vmread_Eq_Gq vmresume
vmwrite_Gd_Ed vmwrite_Gq_Eq vmxoff vmxon_Mq wbinvd wrfsbase_Ry wrgsbase_Ry wrmsr xaddb_Eb_Gb
xaddl_Ed_Gd xaddq_Eq_Gq xaddw_Ew_Gw xchgb_Eb_Gb xchgl_ERX_EAX xchgl_Ed_Gd xchgq_Eq_Gq
xchgq_RRX_RAX xchgw_Ew_Gw xchgw_RX_AX xgetbv xlat xorb_AL_Ib xorb_Eb_Gb xorb_Eb_Ib xorb_Gb_Eb
xorl_EAX_Id xorl_Ed_Gd xorl_Ed_Id xorl_Ed_sIb xorl_Gd_Ed xorpd_Vpd_Wpd xorps_Vps_Wps xorq_Eq_Gq
xorq_Eq_sIb xorq_Eq_sId xorq_Gq_Eq xorq_RAX_sId xorw_AX_Iw xorw_Ew_Gw xorw_Ew_Iw xorw_Ew_sIb
xorw_Gw_Ew xrstor xsave xsaveopt xsetbv""".split()

# --- operand printers ------------------------------------------------------
PRINTERS = set("""
AL_Reg CL_Reg AX_Reg DX_Reg EAX_Reg RAX_Reg CS DS ES SS FS GS Sw Cd Cq Dd Dq Td
Reg8 RX ERX RRX Gb Gw Gd Gq Gy Rw Rd Rq Ry Eb Ew Ed Eq Ey Ebd Ewd Pq Nq Qd Qq
Vq Vdq Vss Vsd Vps Vpd Udq Ups Upd Ww Wd Wq Wss Wsd Wdq Wps Wpd ST0 STi
Ma Mp Ms Mx Mb Mw Md Mq Mt Mdq Mps Mpd Mss Msd Ob Ow Od Oq Xb Xw Xd Xq
Yb Yw Yd Yq sYq sYdq I1 Ib Iw Id Iq sIbw sIbd sIbq sIdq IbIb IwIb Apw Apd Jb Jw Jd
""".split())
TOKEN_ALIAS = {"AL": "AL_Reg", "CL": "CL_Reg", "AX": "AX_Reg", "DX": "DX_Reg",
               "EAX": "EAX_Reg", "RAX": "RAX_Reg", "R8": "Reg8", "Vd": "Vdq"}
OPERAND_TOKENS = PRINTERS | set(TOKEN_ALIAS) | {"sIb", "sId"}

# Records whose operands the name does not spell out.
IMPLICIT_OPS = {
    "enter": ["IwIb"], "aad": ["Ib"], "aam": ["Ib"],
    "sgdt": ["Ms"], "sidt": ["Ms"], "lgdt": ["Ms"], "lidt": ["Ms"],
    "sldt": ["Ew"], "str": ["Ew"], "lldt": ["Ew"], "ltr": ["Ew"], "verr": ["Ew"], "verw": ["Ew"],
    "invlpg": ["Mb"], "fldcw": ["Mw"], "fnstcw": ["Mw"], "fnstsw": ["Mw"],
    "fldenv": ["Mx"], "fnstenv": ["Mx"], "frstor": ["Mx"], "fnsave": ["Mx"],
    "fxsave": ["Mx"], "fxrstor": ["Mx"], "xsave": ["Mx"], "xrstor": ["Mx"], "xsaveopt": ["Mx"],
    "ldmxcsr": ["Md"], "stmxcsr": ["Md"], "cflush": ["Mb"],
    "prefetch": ["Mb"], "prefetchnta": ["Mb"], "prefetcht0": ["Mb"], "prefetcht1": ["Mb"],
    "prefetcht2": ["Mb"], "prefetch_hint": ["Mb"], "fxch": ["STi"], "multibyte_nop": ["Ed"],
}

# Intel and AT&T texts that differ from the rules.
TEXTS = {
    "Invalid": ("(invalid)", "(invalid)"), "error": ("(error)", "(error)"),
    "cbw": ("cbw", "cbtw"), "cwde": ("cwde", "cwtl"), "cdqe": ("cdqe", "cltq"),
    "cwd": ("cwd", "cwtd"), "cdq": ("cdq", "cltd"), "cqo": ("cqo", "cqto"),
    "pushaw": ("pusha", "pushaw"), "pushal": ("pushad", "pushal"),
    "popaw": ("popa", "popaw"), "popal": ("popad", "popal"),
    "pushfw": ("pushf", "pushfw"), "pushfl": ("pushfd", "pushfl"), "pushfq": ("pushfq", "pushfq"),
    "popfw": ("popf", "popfw"), "popfl": ("popfd", "popfl"), "popfq": ("popfq", "popfq"),
    "iretw": ("iret", "iretw"), "iretl": ("iretd", "iretl"), "iretq": ("iretq", "iretq"),
    "lcall": ("call far", "lcall"), "ljmp": ("jmp far", "ljmp"),
    "lret": ("retf", "lret"), "ret": ("ret", "ret"),
    "int_Ib": ("int", "int"), "int1": ("int1", "int1"), "int3": ("int3", "int3"),
    "ud2a": ("ud2", "ud2a"), "ud2b": ("ud1", "ud2b"),
    "cflush": ("clflush", "clflush"), "multibyte_nop": ("nop", "nop"),
    "prefetch_hint": ("prefetchhint", "prefetchhint"),
    "movntiq": ("movnti", "movntiq"), "fnstsw_AX": ("fnstsw", "fnstsw"),
    "prefix_asize": ("addrsize", "addr32"), "prefix_osize": ("opsize", "data16"),
    "prefix_cs": ("cs", "cs"), "prefix_ds": ("ds", "ds"), "prefix_es": ("es", "es"),
    "prefix_fs": ("fs", "fs"), "prefix_gs": ("gs", "gs"), "prefix_ss": ("ss", "ss"),
    "prefix_lock": ("lock", "lock"), "prefix_rep": ("rep", "rep"),
    "prefix_repne": ("repne", "repne"), "prefix_rex": ("rex", "rex"),
}
EXTEND_INTEL = {"movsbw": "movsx", "movsbl": "movsx", "movsbq": "movsx", "movswl": "movsx",
                "movswq": "movsx", "movzbw": "movzx", "movzbl": "movzx", "movzbq": "movzx",
                "movzwl": "movzx", "movzwq": "movzx", "movslq": "movsxd"}

INT_BASES = set("""
adc add and cmp or sbb sub xor test mov inc dec neg not mul imul div idiv rol ror rcl rcr shl shr
sar shld shrd bt bts btr btc bsf bsr bswap xchg xadd cmpxchg push pop lea lds les lfs lgs lss lar
lsl in out ins outs movs cmps stos lods scas bound cmova cmovc cmovg cmovl cmovna cmovnc cmovng
cmovnl cmovno cmovnp cmovns cmovnz cmovo cmovp cmovs cmovz
""".split())
SIMD_PRINTERS = {p for p in PRINTERS if p[0] in "PNQVUW"}


def parse_record(full):
    name = full[3:]
    toks = name.split("_")
    mn = []
    while toks and toks[0] not in OPERAND_TOKENS:
        mn.append(toks.pop(0))
    mnem = "_".join(mn)
    ops = []
    for t in toks:
        if t == "sIb":
            t = {"w": "sIbw", "l": "sIbd", "q": "sIbq"}[mnem[-1]]
        elif t == "sId":
            t = "sIdq"
        ops.append(TOKEN_ALIAS.get(t, t))
    if not ops:
        ops = IMPLICIT_OPS.get(mnem, [])
    # EXTRQ's immediate form names its register in ModRM.rm (reg is 0).
    if full == "Ia_extrq_Vdq_IbIb":
        ops = ["Udq", "IbIb"]
    for o in ops:
        assert o in PRINTERS, (full, o)
    if name in TEXTS:
        intel, att = TEXTS[name]
    elif mnem in TEXTS:
        intel, att = TEXTS[mnem]
    elif mnem in EXTEND_INTEL:
        intel, att = EXTEND_INTEL[mnem], mnem
    else:
        att = intel = mnem
        simd = any(o in SIMD_PRINTERS for o in ops)
        if not simd and mnem[-1] in "bwlq" and mnem[:-1] in INT_BASES:
            intel = mnem[:-1]
        elif (mnem.startswith("f") and any(o.startswith("M") for o in ops)
              and mnem[-1] in "slqt" and mnem not in ("fnstsw",)):
            intel = mnem[:-1]
    return intel, att, ops


# --- tables ----------------------------------------------------------------
MODES = ("16", "32", "64w", "64d", "64q")
INV = "Ia_Invalid"


class Row:
    def __init__(self, kind, target):
        self.kind, self.target = kind, target


def F(rec):
    return Row(0, rec)


def G(kind, table):
    return Row(kind, table)


def by_os(w, d, q=None, w64=None, d64=None):
    """A row per main table from the 16-, 32- and 64-bit operand-size forms."""
    q = q if q is not None else d
    return {"16": w, "32": d, "64w": w64 if w64 is not None else w,
            "64d": d64 if d64 is not None else d, "64q": q}


def legacy_only(w, d=None):
    d = d if d is not None else w
    return {"16": w, "32": d, "64w": INV, "64d": INV, "64q": INV}


def sub_tables():
    t = {}
    alu = ["add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"]
    t["KvDisasmGroupG1EbIb"] = [f"Ia_{m}b_Eb_Ib" for m in alu]
    t["KvDisasmGroupG1EwIw"] = [f"Ia_{m}w_Ew_Iw" for m in alu]
    t["KvDisasmGroupG1EdId"] = [f"Ia_{m}l_Ed_Id" for m in alu]
    t["KvDisasmGroupG1EqId"] = [f"Ia_{m}q_Eq_sId" for m in alu]
    t["KvDisasmGroupG1EwIb"] = [f"Ia_{m}w_Ew_sIb" for m in alu]
    t["KvDisasmGroupG1EdIb"] = [f"Ia_{m}l_Ed_sIb" for m in alu]
    t["KvDisasmGroupG1EqIb"] = [f"Ia_{m}q_Eq_sIb" for m in alu]
    sh = ["rol", "ror", "rcl", "rcr", "shl", "shr", "shl", "sar"]
    for sz, e in (("b", "Eb"), ("w", "Ew"), ("l", "Ed"), ("q", "Eq")):
        g = e
        t[f"KvDisasmGroupG2{g}"] = [f"Ia_{m}{sz}_{e}_Ib" for m in sh]
        t[f"KvDisasmGroupG2{g}I1"] = [f"Ia_{m}{sz}_{e}_I1" for m in sh]
        t[f"KvDisasmGroupG2{g}CL"] = [f"Ia_{m}{sz}_{e}_CL" for m in sh]
    t["KvDisasmGroupG3Eb"] = ["Ia_testb_Eb_Ib", "Ia_testb_Eb_Ib", "Ia_notb_Eb", "Ia_negb_Eb",
                              "Ia_mulb_AL_Eb", "Ia_imulb_AL_Eb", "Ia_divb_AL_Eb", "Ia_idivb_AL_Eb"]
    t["KvDisasmGroupG3Ew"] = ["Ia_testw_Ew_Iw", "Ia_testw_Ew_Iw", "Ia_notw_Ew", "Ia_negw_Ew",
                              "Ia_mulw_AX_Ew", "Ia_imulw_AX_Ew", "Ia_divw_AX_Ew", "Ia_idivw_AX_Ew"]
    t["KvDisasmGroupG3Ed"] = ["Ia_testl_Ed_Id", "Ia_testl_Ed_Id", "Ia_notl_Ed", "Ia_negl_Ed",
                              "Ia_mull_EAX_Ed", "Ia_imull_EAX_Ed", "Ia_divl_EAX_Ed",
                              "Ia_idivl_EAX_Ed"]
    t["KvDisasmGroupG3Eq"] = ["Ia_testq_Eq_sId", "Ia_testq_Eq_sId", "Ia_notq_Eq", "Ia_negq_Eq",
                              "Ia_mulq_RAX_Eq", "Ia_imulq_RAX_Eq", "Ia_divq_RAX_Eq",
                              "Ia_idivq_RAX_Eq"]
    t["KvDisasmGroupG4"] = ["Ia_incb_Eb", "Ia_decb_Eb"] + [INV] * 6
    t["KvDisasmGroupG5w"] = ["Ia_incw_Ew", "Ia_decw_Ew", "Ia_call_Ew", "Ia_lcall_Mp",
                             "Ia_jmp_Ew", "Ia_ljmp_Mp", "Ia_pushw_Ew", INV]
    t["KvDisasmGroupG5d"] = ["Ia_incl_Ed", "Ia_decl_Ed", "Ia_call_Ed", "Ia_lcall_Mp",
                             "Ia_jmp_Ed", "Ia_ljmp_Mp", "Ia_pushl_Ed", INV]
    t["KvDisasmGroup64G5w"] = ["Ia_incw_Ew", "Ia_decw_Ew", "Ia_call_Eq", "Ia_lcall_Mp",
                               "Ia_jmp_Eq", "Ia_ljmp_Mp", "Ia_pushw_Ew", INV]
    t["KvDisasmGroup64G5d"] = ["Ia_incl_Ed", "Ia_decl_Ed", "Ia_call_Eq", "Ia_lcall_Mp",
                               "Ia_jmp_Eq", "Ia_ljmp_Mp", "Ia_pushq_Eq", INV]
    t["KvDisasmGroup64G5q"] = ["Ia_incq_Eq", "Ia_decq_Eq", "Ia_call_Eq", "Ia_lcall_Mp",
                               "Ia_jmp_Eq", "Ia_ljmp_Mp", "Ia_pushq_Eq", INV]
    t["KvDisasmGroupG11Eb"] = ["Ia_movb_Eb_Ib"] + [INV] * 7
    t["KvDisasmGroupG11Ew"] = ["Ia_movw_Ew_Iw"] + [INV] * 7
    t["KvDisasmGroupG11Ed"] = ["Ia_movl_Ed_Id"] + [INV] * 7
    t["KvDisasmGroupG11Eq"] = ["Ia_movq_Eq_sId"] + [INV] * 7
    t["KvDisasmGroupG6"] = ["Ia_sldt", "Ia_str", "Ia_lldt", "Ia_ltr", "Ia_verr", "Ia_verw",
                            INV, INV]
    t["KvDisasmGroupG7M"] = ["Ia_sgdt", "Ia_sidt", "Ia_lgdt", "Ia_lidt", "Ia_smsw_Ew", INV,
                             "Ia_lmsw_Ew", "Ia_invlpg"]
    t["KvDisasmGroupRmG7VMX"] = [INV, "Ia_vmcall", "Ia_vmlaunch", "Ia_vmresume", "Ia_vmxoff",
                                 INV, INV, INV]
    t["KvDisasmGroupRmMONITOR"] = ["Ia_monitor", "Ia_mwait"] + [INV] * 6
    t["KvDisasmGroupRmXSETGET"] = ["Ia_xgetbv", "Ia_xsetbv"] + [INV] * 6
    t["KvDisasmGroupRmINVLPG"] = ["Ia_swapgs", "Ia_rdtscp"] + [INV] * 6
    t["KvDisasmGroupG7R"] = [G(9, "KvDisasmGroupRmG7VMX"), G(9, "KvDisasmGroupRmMONITOR"),
                             G(9, "KvDisasmGroupRmXSETGET"), INV, "Ia_smsw_Ew", INV,
                             "Ia_lmsw_Ew", G(9, "KvDisasmGroupRmINVLPG")]
    t["KvDisasmGroupModG7"] = [G(1, "KvDisasmGroupG7R"), G(1, "KvDisasmGroupG7M")]
    t["KvDisasmGroupSSE_G7VMX"] = [G(9, "KvDisasmGroupRmG7VMX"), INV, INV, INV]
    t["KvDisasmGroupG8EwIb"] = [INV] * 4 + ["Ia_btw_Ew_Ib", "Ia_btsw_Ew_Ib", "Ia_btrw_Ew_Ib",
                                            "Ia_btcw_Ew_Ib"]
    t["KvDisasmGroupG8EdIb"] = [INV] * 4 + ["Ia_btl_Ed_Ib", "Ia_btsl_Ed_Ib", "Ia_btrl_Ed_Ib",
                                            "Ia_btcl_Ed_Ib"]
    t["KvDisasmGroupG8EqIb"] = [INV] * 4 + ["Ia_btq_Eq_Ib", "Ia_btsq_Eq_Ib", "Ia_btrq_Eq_Ib",
                                            "Ia_btcq_Eq_Ib"]
    t["KvDisasmGroupSSE_G9VMX6"] = ["Ia_vmptrld_Mq", "Ia_vmclear_Mq", "Ia_vmxon_Mq", INV]
    t["KvDisasmGroupSSE_G9VMX7"] = ["Ia_vmptrst_Mq", INV, INV, INV]
    t["KvDisasmGroupG9"] = [INV, "Ia_cmpxchg8b_Mq", INV, INV, INV, INV,
                            G(5, "KvDisasmGroupSSE_G9VMX6"), G(5, "KvDisasmGroupSSE_G9VMX7")]
    t["KvDisasmGroupG9q"] = [INV, "Ia_cmpxchg16b_Mdq", INV, INV, INV, INV,
                             G(5, "KvDisasmGroupSSE_G9VMX6"), G(5, "KvDisasmGroupSSE_G9VMX7")]

    def shift_group(name, m, regs):
        rows = [INV] * 8
        for reg, op in regs.items():
            if op == "66":
                rows[reg] = G(6, f"Ia_{m[reg]}_Udq_Ib")
            else:
                g = f"KvDisasmGroupSSE_{name}{reg:02d}"
                t[g] = [f"Ia_{m[reg]}_Nq_Ib", f"Ia_{m[reg]}_Udq_Ib", INV, INV]
                rows[reg] = G(5, g)
        t[f"KvDisasmGroup{name}"] = rows

    shift_group("G12", {2: "psrlw", 4: "psraw", 6: "psllw"}, {2: 1, 4: 1, 6: 1})
    shift_group("G13", {2: "psrld", 4: "psrad", 6: "pslld"}, {2: 1, 4: 1, 6: 1})
    shift_group("G14", {2: "psrlq", 3: "psrldq", 6: "psllq", 7: "pslldq"},
                {2: 1, 3: "66", 6: 1, 7: "66"})
    t["KvDisasmGroupG15M"] = ["Ia_fxsave", "Ia_fxrstor", "Ia_ldmxcsr", "Ia_stmxcsr", "Ia_xsave",
                              "Ia_xrstor", "Ia_xsaveopt", "Ia_cflush"]
    t["KvDisasmGroupG15R"] = [G(8, "Ia_rdfsbase_Ry"), G(8, "Ia_rdgsbase_Ry"),
                              G(8, "Ia_wrfsbase_Ry"), G(8, "Ia_wrgsbase_Ry"), INV,
                              "Ia_lfence", "Ia_mfence", "Ia_sfence"]
    t["KvDisasmGroupModG15"] = [G(1, "KvDisasmGroupG15R"), G(1, "KvDisasmGroupG15M")]
    t["KvDisasmGroupG16"] = ["Ia_prefetchnta", "Ia_prefetcht0", "Ia_prefetcht1",
                             "Ia_prefetcht2"] + ["Ia_prefetch_hint"] * 4
    t["KvDisasmGroupModMOVHLPS"] = ["Ia_movhlps_Vps_Udq", "Ia_movlps_Vps_Mq"]
    t["KvDisasmGroupModMOVLHPS"] = ["Ia_movlhps_Vps_Udq", "Ia_movhps_Vps_Mq"]
    t["KvDisasmGroupRmEXTRQ"] = ["Ia_extrq_Vdq_IbIb"] * 8
    t["KvDisasmGroupSSE_ERR"] = [INV] * 4

    fpg = {
        "D8": "fadds_Md fmuls_Md fcoms_Md fcomps_Md fsubs_Md fsubrs_Md fdivs_Md fdivrs_Md",
        "D9": "flds_Md Invalid fsts_Md fstps_Md fldenv fldcw fnstenv fnstcw",
        "DA": "fiaddl_Md fimull_Md ficoml_Md ficompl_Md fisubl_Md fisubrl_Md fidivl_Md fidivrl_Md",
        "DB": "fildl_Md fisttpl_Md fistl_Md fistpl_Md Invalid fldt_Mt Invalid fstpt_Mt",
        "DC": "faddl_Mq fmull_Mq fcoml_Mq fcompl_Mq fsubl_Mq fsubrl_Mq fdivl_Mq fdivrl_Mq",
        "DD": "fldl_Mq fisttpq_Mq fstl_Mq fstpl_Mq frstor Invalid fnsave fnstsw",
        "DE": "fiadds_Mw fimuls_Mw ficoms_Mw ficomps_Mw fisubs_Mw fisubrs_Mw fidivs_Mw fidivrs_Mw",
        "DF": "filds_Mw fisttps_Mw fists_Mw fistps_Mw fbldt_Mt fildq_Mq fbstpt_Mt fistpq_Mq",
    }
    for k, v in fpg.items():
        t["KvDisasmFPGroup" + k] = ["Ia_" + x for x in v.split()]

    grpos = {
        "KvDisasmGrpOs64B_crc32": ["Ia_crc32_Gd_Ew", "Ia_crc32_Gd_Ed", "Ia_crc32_Gd_Eq"],
        "KvDisasmGrpOs64B_movbe_GvEv": ["Ia_movbe_Gw_Ew", "Ia_movbe_Gd_Ed", "Ia_movbe_Gq_Eq"],
        "KvDisasmGrpOs64B_movbe_EvGv": ["Ia_movbe_Ew_Gw", "Ia_movbe_Ed_Gd", "Ia_movbe_Eq_Gq"],
        "KvDisasmGrpOs64B_pextr": ["Ia_pextrd_Ed_Vdq_Ib", "Ia_pextrd_Ed_Vdq_Ib",
                                   "Ia_pextrq_Eq_Vdq_Ib"],
        "KvDisasmGrpOs64B_pinsr": ["Ia_pinsrd_Vdq_Ed_Ib", "Ia_pinsrd_Vdq_Ed_Ib",
                                   "Ia_pinsrq_Vdq_Eq_Ib"],
    }
    t.update(grpos)
    return t


def sse(name, none=INV, p66=INV, f3=INV, f2=INV):
    SSE_GROUPS[name] = [none, p66, f3, f2]
    return G(5, name)


SSE_GROUPS = {}


def mm_xmm(op, mmx=True):
    return (f"Ia_{op}_Pq_Qq" if mmx else INV, f"Ia_{op}_Vdq_Wdq")


def two_byte():
    """Rows 0x100-0x1ff; each a row or a per-mode dict of rows."""
    r = {}
    r[0x00] = G(1, "KvDisasmGroupG6")
    r[0x01] = G(2, "KvDisasmGroupModG7")
    r[0x02] = by_os("Ia_larw_Gw_Ew", "Ia_larl_Gd_Ew", "Ia_larq_Gq_Ew")
    r[0x03] = by_os("Ia_lslw_Gw_Ew", "Ia_lsll_Gd_Ew", "Ia_lslq_Gq_Ew")
    r[0x05] = "Ia_syscall"
    r[0x06] = "Ia_clts"
    r[0x07] = "Ia_sysret"
    r[0x08] = "Ia_invd"
    r[0x09] = "Ia_wbinvd"
    r[0x0b] = "Ia_ud2a"
    r[0x0d] = "Ia_prefetch"
    r[0x0e] = "Ia_femms"
    r[0x0f] = G(4, "KvDisasm3DNowGroup")
    r[0x10] = sse("KvDisasmGroupSSE_0f10", "Ia_movups_Vps_Wps", "Ia_movupd_Vpd_Wpd",
                  "Ia_movss_Vss_Wss", "Ia_movsd_Vsd_Wsd")
    r[0x11] = sse("KvDisasmGroupSSE_0f11", "Ia_movups_Wps_Vps", "Ia_movupd_Wpd_Vpd",
                  "Ia_movss_Wss_Vss", "Ia_movsd_Wsd_Vsd")
    r[0x12] = sse("KvDisasmGroupSSE_0f12", G(2, "KvDisasmGroupModMOVHLPS"), "Ia_movlpd_Vpd_Mq",
                  "Ia_movsldup_Vdq_Wdq", "Ia_movddup_Vdq_Wq")
    r[0x13] = sse("KvDisasmGroupSSE_0f13", "Ia_movlps_Mq_Vps", "Ia_movlpd_Mq_Vpd")
    r[0x14] = sse("KvDisasmGroupSSE_0f14", "Ia_unpcklps_Vps_Wdq", "Ia_unpcklpd_Vpd_Wdq")
    r[0x15] = sse("KvDisasmGroupSSE_0f15", "Ia_unpckhps_Vps_Wdq", "Ia_unpckhpd_Vpd_Wdq")
    r[0x16] = sse("KvDisasmGroupSSE_0f16", G(2, "KvDisasmGroupModMOVLHPS"), "Ia_movhpd_Vpd_Mq",
                  "Ia_movshdup_Vdq_Wdq")
    r[0x17] = sse("KvDisasmGroupSSE_0f17", "Ia_movhps_Mq_Vps", "Ia_movhpd_Mq_Vpd")
    r[0x18] = G(1, "KvDisasmGroupG16")
    for o in range(0x19, 0x20):
        r[o] = "Ia_multibyte_nop"
    legacy64 = lambda a, b: {"16": a, "32": a, "64w": b, "64d": b, "64q": b}
    r[0x20] = legacy64("Ia_movl_Rd_Cd", "Ia_movq_Rq_Cq")
    r[0x21] = legacy64("Ia_movl_Rd_Dd", "Ia_movq_Rq_Dq")
    r[0x22] = legacy64("Ia_movl_Cd_Rd", "Ia_movq_Cq_Rq")
    r[0x23] = legacy64("Ia_movl_Dd_Rd", "Ia_movq_Dq_Rq")
    r[0x24] = legacy_only("Ia_movl_Rd_Td")
    r[0x26] = legacy_only("Ia_movl_Td_Rd")
    r[0x28] = sse("KvDisasmGroupSSE_0f28", "Ia_movaps_Vps_Wps", "Ia_movapd_Vpd_Wpd")
    r[0x29] = sse("KvDisasmGroupSSE_0f29", "Ia_movaps_Wps_Vps", "Ia_movapd_Wpd_Vpd")
    r[0x2a] = sse("KvDisasmGroupSSE_0f2a", "Ia_cvtpi2ps_Vps_Qq", "Ia_cvtpi2pd_Vpd_Qq",
                  "Ia_cvtsi2ss_Vss_Ey", "Ia_cvtsi2sd_Vsd_Ey")
    r[0x2b] = sse("KvDisasmGroupSSE_0f2b", "Ia_movntps_Mps_Vps", "Ia_movntpd_Mpd_Vpd",
                  "Ia_movntss_Mss_Vss", "Ia_movntsd_Msd_Vsd")
    r[0x2c] = sse("KvDisasmGroupSSE_0f2c", "Ia_cvttps2pi_Pq_Wps", "Ia_cvttpd2pi_Pq_Wpd",
                  "Ia_cvttss2si_Gy_Wss", "Ia_cvttsd2si_Gy_Wsd")
    r[0x2d] = sse("KvDisasmGroupSSE_0f2d", "Ia_cvtps2pi_Pq_Wps", "Ia_cvtpd2pi_Pq_Wpd",
                  "Ia_cvtss2si_Gy_Wss", "Ia_cvtsd2si_Gy_Wsd")
    r[0x2e] = sse("KvDisasmGroupSSE_0f2e", "Ia_ucomiss_Vss_Wss", "Ia_ucomisd_Vsd_Wsd")
    r[0x2f] = sse("KvDisasmGroupSSE_0f2f", "Ia_comiss_Vss_Wss", "Ia_comisd_Vsd_Wsd")
    for o, m in zip(range(0x30, 0x38), ["wrmsr", "rdtsc", "rdmsr", "rdpmc", "sysenter",
                                        "sysexit", None, "getsec"]):
        if m:
            r[o] = "Ia_" + m
    r[0x38] = G(10, "KvDisasm3ByteOpTable0f38")
    r[0x3a] = G(10, "KvDisasm3ByteOpTable0f3a")
    cc = ["o", "no", "c", "nc", "z", "nz", "na", "a", "s", "ns", "p", "np", "l", "nl", "ng", "g"]
    for i, c in enumerate(cc):
        r[0x40 + i] = by_os(f"Ia_cmov{c}w_Gw_Ew", f"Ia_cmov{c}l_Gd_Ed", f"Ia_cmov{c}q_Gq_Eq")
    r[0x50] = sse("KvDisasmGroupSSE_0f50", "Ia_movmskps_Gd_Ups", "Ia_movmskpd_Gd_Upd")
    arith = {0x51: "sqrt", 0x58: "add", 0x59: "mul", 0x5c: "sub", 0x5d: "min", 0x5e: "div",
             0x5f: "max"}
    for o, m in arith.items():
        r[o] = sse(f"KvDisasmGroupSSE_0f{o:02x}", f"Ia_{m}ps_Vps_Wps", f"Ia_{m}pd_Vpd_Wpd",
                   f"Ia_{m}ss_Vss_Wss", f"Ia_{m}sd_Vsd_Wsd")
    r[0x52] = sse("KvDisasmGroupSSE_0f52", "Ia_rsqrtps_Vps_Wps", INV, "Ia_rsqrtss_Vss_Wss")
    r[0x53] = sse("KvDisasmGroupSSE_0f53", "Ia_rcpps_Vps_Wps", INV, "Ia_rcpss_Vss_Wss")
    for o, m in ((0x54, "and"), (0x55, "andn"), (0x56, "or"), (0x57, "xor")):
        r[o] = sse(f"KvDisasmGroupSSE_0f{o:02x}", f"Ia_{m}ps_Vps_Wps", f"Ia_{m}pd_Vpd_Wpd")
    r[0x5a] = sse("KvDisasmGroupSSE_0f5a", "Ia_cvtps2pd_Vpd_Wps", "Ia_cvtpd2ps_Vps_Wpd",
                  "Ia_cvtss2sd_Vsd_Wss", "Ia_cvtsd2ss_Vss_Wsd")
    r[0x5b] = sse("KvDisasmGroupSSE_0f5b", "Ia_cvtdq2ps_Vps_Wdq", "Ia_cvtps2dq_Vdq_Wps",
                  "Ia_cvttps2dq_Vdq_Wps")
    for o, m in ((0x60, "punpcklbw"), (0x61, "punpcklwd"), (0x62, "punpckldq")):
        r[o] = sse(f"KvDisasmGroupSSE_0f{o:02x}", f"Ia_{m}_Pq_Qd", f"Ia_{m}_Vdq_Wdq")
    mmx_ops = {0x63: "packsswb", 0x64: "pcmpgtb", 0x65: "pcmpgtw", 0x66: "pcmpgtd",
               0x67: "packuswb", 0x68: "punpckhbw", 0x69: "punpckhwd", 0x6a: "punpckhdq",
               0x6b: "packssdw", 0x74: "pcmpeqb", 0x75: "pcmpeqw", 0x76: "pcmpeqd",
               0xd1: "psrlw", 0xd2: "psrld", 0xd3: "psrlq", 0xd4: "paddq", 0xd5: "pmullw",
               0xd8: "psubusb", 0xd9: "psubusw", 0xda: "pminub", 0xdb: "pand", 0xdc: "paddusb",
               0xdd: "paddusw", 0xde: "pmaxub", 0xdf: "pandn", 0xe0: "pavgb", 0xe1: "psraw",
               0xe2: "psrad", 0xe3: "pavgw", 0xe4: "pmulhuw", 0xe5: "pmulhw", 0xe8: "psubsb",
               0xe9: "psubsw", 0xea: "pminsw", 0xeb: "por", 0xec: "paddsb", 0xed: "paddsw",
               0xee: "pmaxsw", 0xef: "pxor", 0xf1: "psllw", 0xf2: "pslld", 0xf3: "psllq",
               0xf4: "pmuludq", 0xf5: "pmaddwd", 0xf6: "psadbw", 0xf8: "psubb", 0xf9: "psubw",
               0xfa: "psubd", 0xfb: "psubq", 0xfc: "paddb", 0xfd: "paddw", 0xfe: "paddd"}
    for o, m in mmx_ops.items():
        a, b = mm_xmm(m)
        r[o] = sse(f"KvDisasmGroupSSE_0f{o:02x}", a, b)
    r[0x6c] = G(6, "Ia_punpcklqdq_Vdq_Wdq")
    r[0x6d] = G(6, "Ia_punpckhqdq_Vdq_Wdq")
    g6e = sse("KvDisasmGroupSSE_0f6e", "Ia_movd_Pq_Ed", "Ia_movd_Vdq_Ed")
    g6eq = sse("KvDisasmGroupSSE_0f6eQ", "Ia_movq_Pq_Eq", "Ia_movq_Vdq_Eq")
    r[0x6e] = by_os(g6e, g6e, g6eq)
    r[0x6f] = sse("KvDisasmGroupSSE_0f6f", "Ia_movq_Pq_Qq", "Ia_movdqa_Vdq_Wdq",
                  "Ia_movdqu_Vdq_Wdq")
    r[0x70] = sse("KvDisasmGroupSSE_0f70", "Ia_pshufw_Pq_Qq_Ib", "Ia_pshufd_Vdq_Wdq_Ib",
                  "Ia_pshufhw_Vdq_Wdq_Ib", "Ia_pshuflw_Vdq_Wdq_Ib")
    r[0x71] = G(1, "KvDisasmGroupG12")
    r[0x72] = G(1, "KvDisasmGroupG13")
    r[0x73] = G(1, "KvDisasmGroupG14")
    r[0x77] = "Ia_emms"
    g78 = sse("KvDisasmGroupSSE_0f78", "Ia_vmread_Ed_Gd", G(9, "KvDisasmGroupRmEXTRQ"), INV,
              "Ia_insertq_Vdq_Udq_IbIb")
    g78q = sse("KvDisasmGroupSSE_0f78Q", "Ia_vmread_Eq_Gq", G(9, "KvDisasmGroupRmEXTRQ"), INV,
               "Ia_insertq_Vdq_Udq_IbIb")
    r[0x78] = legacy64(g78, g78q)
    g79 = sse("KvDisasmGroupSSE_0f79", "Ia_vmwrite_Gd_Ed", "Ia_extrq_Vdq_Udq", INV,
              "Ia_insertq_Vdq_Udq")
    g79q = sse("KvDisasmGroupSSE_0f79Q", "Ia_vmwrite_Gq_Eq", "Ia_extrq_Vdq_Udq", INV,
               "Ia_insertq_Vdq_Udq")
    r[0x79] = legacy64(g79, g79q)
    r[0x7c] = sse("KvDisasmGroupSSE_0f7c", INV, "Ia_haddpd_Vpd_Wpd", INV, "Ia_haddps_Vps_Wps")
    r[0x7d] = sse("KvDisasmGroupSSE_0f7d", INV, "Ia_hsubpd_Vpd_Wpd", INV, "Ia_hsubps_Vps_Wps")
    g7e = sse("KvDisasmGroupSSE_0f7e", "Ia_movd_Ed_Pq", "Ia_movd_Ed_Vd", "Ia_movq_Vq_Wq")
    g7eq = sse("KvDisasmGroupSSE_0f7eQ", "Ia_movq_Eq_Pq", "Ia_movq_Eq_Vq", "Ia_movq_Vq_Wq")
    r[0x7e] = by_os(g7e, g7e, g7eq)
    r[0x7f] = sse("KvDisasmGroupSSE_0f7f", "Ia_movq_Qq_Pq", "Ia_movdqa_Wdq_Vdq",
                  "Ia_movdqu_Wdq_Vdq")
    jcc = ["o", "no", "b", "nb", "z", "nz", "be", "nbe", "s", "ns", "p", "np", "l", "nl", "le",
           "nle"]
    for i, c in enumerate(jcc):
        r[0x80 + i] = by_os(f"Ia_j{c}_Jw", f"Ia_j{c}_Jd", w64=f"Ia_j{c}_Jd")
        r[0x90 + i] = f"Ia_set{c}_Eb"
    r[0xa0] = by_os("Ia_pushw_FS", "Ia_pushl_FS", "Ia_pushq_FS", d64="Ia_pushq_FS")
    r[0xa1] = by_os("Ia_popw_FS", "Ia_popl_FS", "Ia_popq_FS", d64="Ia_popq_FS")
    r[0xa2] = "Ia_cpuid"
    r[0xa3] = by_os("Ia_btw_Ew_Gw", "Ia_btl_Ed_Gd", "Ia_btq_Eq_Gq")
    r[0xa4] = by_os("Ia_shldw_Ew_Gw_Ib", "Ia_shldl_Ed_Gd_Ib", "Ia_shldq_Eq_Gq_Ib")
    r[0xa5] = by_os("Ia_shldw_Ew_Gw_CL", "Ia_shldl_Ed_Gd_CL", "Ia_shldq_Eq_Gq_CL")
    r[0xa8] = by_os("Ia_pushw_GS", "Ia_pushl_GS", "Ia_pushq_GS", d64="Ia_pushq_GS")
    r[0xa9] = by_os("Ia_popw_GS", "Ia_popl_GS", "Ia_popq_GS", d64="Ia_popq_GS")
    r[0xaa] = "Ia_rsm"
    r[0xab] = by_os("Ia_btsw_Ew_Gw", "Ia_btsl_Ed_Gd", "Ia_btsq_Eq_Gq")
    r[0xac] = by_os("Ia_shrdw_Ew_Gw_Ib", "Ia_shrdl_Ed_Gd_Ib", "Ia_shrdq_Eq_Gq_Ib")
    r[0xad] = by_os("Ia_shrdw_Ew_Gw_CL", "Ia_shrdl_Ed_Gd_CL", "Ia_shrdq_Eq_Gq_CL")
    r[0xae] = G(2, "KvDisasmGroupModG15")
    r[0xaf] = by_os("Ia_imulw_Gw_Ew", "Ia_imull_Gd_Ed", "Ia_imulq_Gq_Eq")
    r[0xb0] = "Ia_cmpxchgb_Eb_Gb"
    r[0xb1] = by_os("Ia_cmpxchgw_Ew_Gw", "Ia_cmpxchgl_Ed_Gd", "Ia_cmpxchgq_Eq_Gq")
    r[0xb2] = by_os("Ia_lssw_Gw_Mp", "Ia_lssl_Gd_Mp", "Ia_lssq_Gq_Mp")
    r[0xb3] = by_os("Ia_btrw_Ew_Gw", "Ia_btrl_Ed_Gd", "Ia_btrq_Eq_Gq")
    r[0xb4] = by_os("Ia_lfsw_Gw_Mp", "Ia_lfsl_Gd_Mp", "Ia_lfsq_Gq_Mp")
    r[0xb5] = by_os("Ia_lgsw_Gw_Mp", "Ia_lgsl_Gd_Mp", "Ia_lgsq_Gq_Mp")
    r[0xb6] = by_os("Ia_movzbw_Gw_Eb", "Ia_movzbl_Gd_Eb", "Ia_movzbq_Gq_Eb")
    # With 16-bit operand size a zero or sign extension of a word is a move.
    r[0xb7] = by_os("Ia_movw_Gw_Ew", "Ia_movzwl_Gd_Ew", "Ia_movzwq_Gq_Ew")
    r[0xb8] = {m: G(8, rec) for m, rec in by_os("Ia_popcnt_Gw_Ew", "Ia_popcnt_Gd_Ed",
                                                "Ia_popcnt_Gq_Eq").items()}
    r[0xb9] = "Ia_ud2b"
    r[0xba] = by_os(G(1, "KvDisasmGroupG8EwIb"), G(1, "KvDisasmGroupG8EdIb"),
                    G(1, "KvDisasmGroupG8EqIb"))
    r[0xbb] = by_os("Ia_btcw_Ew_Gw", "Ia_btcl_Ed_Gd", "Ia_btcq_Eq_Gq")
    r[0xbc] = by_os("Ia_bsfw_Gw_Ew", "Ia_bsfl_Gd_Ed", "Ia_bsfq_Gq_Eq")
    r[0xbd] = by_os("Ia_bsrw_Gw_Ew", "Ia_bsrl_Gd_Ed", "Ia_bsrq_Gq_Eq")
    r[0xbe] = by_os("Ia_movsbw_Gw_Eb", "Ia_movsbl_Gd_Eb", "Ia_movsbq_Gq_Eb")
    r[0xbf] = by_os("Ia_movw_Gw_Ew", "Ia_movswl_Gd_Ew", "Ia_movswq_Gq_Ew")
    r[0xc0] = "Ia_xaddb_Eb_Gb"
    r[0xc1] = by_os("Ia_xaddw_Ew_Gw", "Ia_xaddl_Ed_Gd", "Ia_xaddq_Eq_Gq")
    r[0xc2] = sse("KvDisasmGroupSSE_0fc2", "Ia_cmpps_Vps_Wps_Ib", "Ia_cmppd_Vpd_Wpd_Ib",
                  "Ia_cmpss_Vss_Wss_Ib", "Ia_cmpsd_Vsd_Wsd_Ib")
    gc3 = sse("KvDisasmGroupSSE_0fc3", "Ia_movnti_Md_Gd")
    gc3q = sse("KvDisasmGroupSSE_0fc3Q", "Ia_movntiq_Mq_Gq")
    r[0xc3] = by_os(gc3, gc3, gc3q)
    r[0xc4] = sse("KvDisasmGroupSSE_0fc4", "Ia_pinsrw_Pq_Ew_Ib", "Ia_pinsrw_Vdq_Ew_Ib")
    r[0xc5] = sse("KvDisasmGroupSSE_0fc5", "Ia_pextrw_Gd_Nq_Ib", "Ia_pextrw_Gd_Udq_Ib")
    r[0xc6] = sse("KvDisasmGroupSSE_0fc6", "Ia_shufps_Vps_Wps_Ib", "Ia_shufpd_Vpd_Wpd_Ib")
    r[0xc7] = by_os(G(1, "KvDisasmGroupG9"), G(1, "KvDisasmGroupG9"), G(1, "KvDisasmGroupG9q"))
    for o in range(0xc8, 0xd0):
        r[o] = by_os("Ia_bswapl_ERX", "Ia_bswapl_ERX", "Ia_bswapq_RRX")
    r[0xd0] = sse("KvDisasmGroupSSE_0fd0", INV, "Ia_addsubpd_Vpd_Wpd", INV,
                  "Ia_addsubps_Vps_Wps")
    r[0xd6] = sse("KvDisasmGroupSSE_0fd6", INV, "Ia_movq_Wq_Vq", "Ia_movq2dq_Vdq_Qq",
                  "Ia_movdq2q_Pq_Udq")
    r[0xd7] = sse("KvDisasmGroupSSE_0fd7", "Ia_pmovmskb_Gd_Nq", "Ia_pmovmskb_Gd_Udq")
    r[0xe6] = sse("KvDisasmGroupSSE_0fe6", INV, "Ia_cvttpd2dq_Vq_Wpd", "Ia_cvtdq2pd_Vpd_Wq",
                  "Ia_cvtpd2dq_Vq_Wpd")
    r[0xe7] = sse("KvDisasmGroupSSE_0fe7", "Ia_movntq_Mq_Pq", "Ia_movntdq_Mdq_Vdq")
    r[0xf0] = G(7, "Ia_lddqu_Vdq_Mdq")
    r[0xf7] = sse("KvDisasmGroupSSE_0ff7", "Ia_maskmovq_Pq_Nq", "Ia_maskmovdqu_Vdq_Udq")
    return r


def one_byte():
    r = {}
    alu = ["add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"]
    for i, m in enumerate(alu):
        o = i * 8
        r[o + 0] = f"Ia_{m}b_Eb_Gb"
        r[o + 1] = by_os(f"Ia_{m}w_Ew_Gw", f"Ia_{m}l_Ed_Gd", f"Ia_{m}q_Eq_Gq")
        r[o + 2] = f"Ia_{m}b_Gb_Eb"
        r[o + 3] = by_os(f"Ia_{m}w_Gw_Ew", f"Ia_{m}l_Gd_Ed", f"Ia_{m}q_Gq_Eq")
        r[o + 4] = f"Ia_{m}b_AL_Ib"
        r[o + 5] = by_os(f"Ia_{m}w_AX_Iw", f"Ia_{m}l_EAX_Id", f"Ia_{m}q_RAX_sId")
    for o, s in ((0x06, "ES"), (0x0e, "CS"), (0x16, "SS"), (0x1e, "DS")):
        r[o] = legacy_only(f"Ia_pushw_{s}", f"Ia_pushl_{s}")
        if s != "CS":
            r[o + 1] = legacy_only(f"Ia_popw_{s}", f"Ia_popl_{s}")
    r[0x0f] = INV
    for o, s in ((0x26, "es"), (0x2e, "cs"), (0x36, "ss"), (0x3e, "ds"), (0x64, "fs"),
                 (0x65, "gs")):
        r[o] = f"Ia_prefix_{s}"
    r[0x27] = legacy_only("Ia_daa")
    r[0x2f] = legacy_only("Ia_das")
    r[0x37] = legacy_only("Ia_aaa")
    r[0x3f] = legacy_only("Ia_aas")
    for i in range(8):
        r[0x40 + i] = {"16": "Ia_incw_RX", "32": "Ia_incl_ERX", "64w": "Ia_prefix_rex",
                       "64d": "Ia_prefix_rex", "64q": "Ia_prefix_rex"}
        r[0x48 + i] = {"16": "Ia_decw_RX", "32": "Ia_decl_ERX", "64w": "Ia_prefix_rex",
                       "64d": "Ia_prefix_rex", "64q": "Ia_prefix_rex"}
        r[0x50 + i] = by_os("Ia_pushw_RX", "Ia_pushl_ERX", "Ia_pushq_RRX", d64="Ia_pushq_RRX")
        r[0x58 + i] = by_os("Ia_popw_RX", "Ia_popl_ERX", "Ia_popq_RRX", d64="Ia_popq_RRX")
        r[0x70 + i * 2] = None
    r[0x60] = legacy_only("Ia_pushaw", "Ia_pushal")
    r[0x61] = legacy_only("Ia_popaw", "Ia_popal")
    r[0x62] = legacy_only("Ia_boundw_Gw_Ma", "Ia_boundl_Gd_Ma")
    r[0x63] = {"16": "Ia_arpl_Ew_Gw", "32": "Ia_arpl_Ew_Gw", "64w": "Ia_movw_Gw_Ew",
               "64d": "Ia_movl_Gd_Ed", "64q": "Ia_movslq_Gq_Ed"}
    r[0x66] = "Ia_prefix_osize"
    r[0x67] = "Ia_prefix_asize"
    r[0x68] = by_os("Ia_pushw_Iw", "Ia_pushl_Id", "Ia_pushq_sId", d64="Ia_pushq_sId")
    r[0x69] = by_os("Ia_imulw_Gw_Ew_Iw", "Ia_imull_Gd_Ed_Id", "Ia_imulq_Gq_Eq_sId")
    r[0x6a] = by_os("Ia_pushw_sIb", "Ia_pushl_sIb", "Ia_pushq_sIb", d64="Ia_pushq_sIb")
    r[0x6b] = by_os("Ia_imulw_Gw_Ew_sIb", "Ia_imull_Gd_Ed_sIb", "Ia_imulq_Gq_Eq_sIb")
    r[0x6c] = "Ia_insb_Yb_DX"
    r[0x6d] = by_os("Ia_insw_Yw_DX", "Ia_insl_Yd_DX", "Ia_insl_Yd_DX")
    r[0x6e] = "Ia_outsb_DX_Xb"
    r[0x6f] = by_os("Ia_outsw_DX_Xw", "Ia_outsl_DX_Xd", "Ia_outsl_DX_Xd")
    jcc = ["o", "no", "b", "nb", "z", "nz", "be", "nbe", "s", "ns", "p", "np", "l", "nl", "le",
           "nle"]
    for i, c in enumerate(jcc):
        r[0x70 + i] = f"Ia_j{c}_Jb"
    r[0x80] = G(1, "KvDisasmGroupG1EbIb")
    r[0x81] = by_os(G(1, "KvDisasmGroupG1EwIw"), G(1, "KvDisasmGroupG1EdId"),
                    G(1, "KvDisasmGroupG1EqId"))
    r[0x82] = legacy_only(G(1, "KvDisasmGroupG1EbIb"))
    r[0x83] = by_os(G(1, "KvDisasmGroupG1EwIb"), G(1, "KvDisasmGroupG1EdIb"),
                    G(1, "KvDisasmGroupG1EqIb"))
    r[0x84] = "Ia_testb_Eb_Gb"
    r[0x85] = by_os("Ia_testw_Ew_Gw", "Ia_testl_Ed_Gd", "Ia_testq_Eq_Gq")
    r[0x86] = "Ia_xchgb_Eb_Gb"
    r[0x87] = by_os("Ia_xchgw_Ew_Gw", "Ia_xchgl_Ed_Gd", "Ia_xchgq_Eq_Gq")
    r[0x88] = "Ia_movb_Eb_Gb"
    r[0x89] = by_os("Ia_movw_Ew_Gw", "Ia_movl_Ed_Gd", "Ia_movq_Eq_Gq")
    r[0x8a] = "Ia_movb_Gb_Eb"
    r[0x8b] = by_os("Ia_movw_Gw_Ew", "Ia_movl_Gd_Ed", "Ia_movq_Gq_Eq")
    r[0x8c] = "Ia_movw_Ew_Sw"
    r[0x8d] = by_os("Ia_leaw_Gw_Mw", "Ia_leal_Gd_Md", "Ia_leaq_Gq_Mq")
    r[0x8e] = "Ia_movw_Sw_Ew"
    r[0x8f] = by_os("Ia_popw_Ew", "Ia_popl_Ed", "Ia_popq_Eq", d64="Ia_popq_Eq")
    for i in range(8):
        r[0x90 + i] = by_os("Ia_xchgw_RX_AX", "Ia_xchgl_ERX_EAX", "Ia_xchgq_RRX_RAX")
        r[0xb0 + i] = "Ia_movb_R8_Ib"
        r[0xb8 + i] = by_os("Ia_movw_RX_Iw", "Ia_movl_ERX_Id", "Ia_movq_RRX_Iq")
    r[0x98] = by_os("Ia_cbw", "Ia_cwde", "Ia_cdqe")
    r[0x99] = by_os("Ia_cwd", "Ia_cdq", "Ia_cqo")
    r[0x9a] = legacy_only("Ia_lcall_Apw", "Ia_lcall_Apd")
    r[0x9b] = "Ia_fwait"
    r[0x9c] = by_os("Ia_pushfw", "Ia_pushfl", "Ia_pushfq", d64="Ia_pushfq")
    r[0x9d] = by_os("Ia_popfw", "Ia_popfl", "Ia_popfq", d64="Ia_popfq")
    r[0x9e] = "Ia_sahf"
    r[0x9f] = "Ia_lahf"
    r[0xa0] = "Ia_movb_AL_Ob"
    r[0xa1] = by_os("Ia_movw_AX_Ow", "Ia_movl_EAX_Od", "Ia_movq_RAX_Oq")
    r[0xa2] = "Ia_movb_Ob_AL"
    r[0xa3] = by_os("Ia_movw_Ow_AX", "Ia_movl_Od_EAX", "Ia_movq_Oq_RAX")
    r[0xa4] = "Ia_movsb_Yb_Xb"
    r[0xa5] = by_os("Ia_movsw_Yw_Xw", "Ia_movsl_Yd_Xd", "Ia_movsq_Yq_Xq")
    r[0xa6] = "Ia_cmpsb_Yb_Xb"
    r[0xa7] = by_os("Ia_cmpsw_Yw_Xw", "Ia_cmpsl_Yd_Xd", "Ia_cmpsq_Yq_Xq")
    r[0xa8] = "Ia_testb_AL_Ib"
    r[0xa9] = by_os("Ia_testw_AX_Iw", "Ia_testl_EAX_Id", "Ia_testq_RAX_sId")
    r[0xaa] = "Ia_stosb_Yb_AL"
    r[0xab] = by_os("Ia_stosw_Yw_AX", "Ia_stosl_Yd_EAX", "Ia_stosq_Yq_RAX")
    r[0xac] = "Ia_lodsb_AL_Xb"
    r[0xad] = by_os("Ia_lodsw_AX_Xw", "Ia_lodsl_EAX_Xd", "Ia_lodsq_RAX_Xq")
    r[0xae] = "Ia_scasb_Yb_AL"
    r[0xaf] = by_os("Ia_scasw_Yw_AX", "Ia_scasl_Yd_EAX", "Ia_scasq_Yq_RAX")
    r[0xc0] = G(1, "KvDisasmGroupG2Eb")
    r[0xc1] = by_os(G(1, "KvDisasmGroupG2Ew"), G(1, "KvDisasmGroupG2Ed"),
                    G(1, "KvDisasmGroupG2Eq"))
    r[0xc2] = "Ia_ret_Iw"
    r[0xc3] = "Ia_ret"
    r[0xc4] = legacy_only("Ia_lesw_Gw_Mp", "Ia_lesl_Gd_Mp")
    r[0xc5] = legacy_only("Ia_ldsw_Gw_Mp", "Ia_ldsl_Gd_Mp")
    r[0xc6] = G(1, "KvDisasmGroupG11Eb")
    r[0xc7] = by_os(G(1, "KvDisasmGroupG11Ew"), G(1, "KvDisasmGroupG11Ed"),
                    G(1, "KvDisasmGroupG11Eq"))
    r[0xc8] = "Ia_enter"
    r[0xc9] = "Ia_leave"
    r[0xca] = "Ia_lret_Iw"
    r[0xcb] = "Ia_lret"
    r[0xcc] = "Ia_int3"
    r[0xcd] = "Ia_int_Ib"
    r[0xce] = legacy_only("Ia_into")
    r[0xcf] = by_os("Ia_iretw", "Ia_iretl", "Ia_iretq")
    r[0xd0] = G(1, "KvDisasmGroupG2EbI1")
    r[0xd1] = by_os(G(1, "KvDisasmGroupG2EwI1"), G(1, "KvDisasmGroupG2EdI1"),
                    G(1, "KvDisasmGroupG2EqI1"))
    r[0xd2] = G(1, "KvDisasmGroupG2EbCL")
    r[0xd3] = by_os(G(1, "KvDisasmGroupG2EwCL"), G(1, "KvDisasmGroupG2EdCL"),
                    G(1, "KvDisasmGroupG2EqCL"))
    r[0xd4] = legacy_only("Ia_aam")
    r[0xd5] = legacy_only("Ia_aad")
    r[0xd6] = legacy_only("Ia_salc")
    r[0xd7] = "Ia_xlat"
    for i, k in enumerate(["D8", "D9", "DA", "DB", "DC", "DD", "DE", "DF"]):
        r[0xd8 + i] = G(3, "KvDisasmFPGroup" + k)
    r[0xe0] = "Ia_loopne_Jb"
    r[0xe1] = "Ia_loope_Jb"
    r[0xe2] = "Ia_loop_Jb"
    r[0xe3] = {"16": "Ia_jcxz_Jb", "32": "Ia_jcxz_Jb", "64w": "Ia_jrcxz_Jb",
               "64d": "Ia_jrcxz_Jb", "64q": "Ia_jrcxz_Jb"}
    r[0xe4] = "Ia_inb_AL_Ib"
    r[0xe5] = by_os("Ia_inw_AX_Ib", "Ia_inl_EAX_Ib", "Ia_inl_EAX_Ib")
    r[0xe6] = "Ia_outb_Ib_AL"
    r[0xe7] = by_os("Ia_outw_Ib_AX", "Ia_outl_Ib_EAX", "Ia_outl_Ib_EAX")
    r[0xe8] = by_os("Ia_call_Jw", "Ia_call_Jd", w64="Ia_call_Jd")
    r[0xe9] = by_os("Ia_jmp_Jw", "Ia_jmp_Jd", w64="Ia_jmp_Jd")
    r[0xea] = legacy_only("Ia_ljmp_Apw", "Ia_ljmp_Apd")
    r[0xeb] = "Ia_jmp_Jb"
    r[0xec] = "Ia_inb_AL_DX"
    r[0xed] = by_os("Ia_inw_AX_DX", "Ia_inl_EAX_DX", "Ia_inl_EAX_DX")
    r[0xee] = "Ia_outb_DX_AL"
    r[0xef] = by_os("Ia_outw_DX_AX", "Ia_outl_DX_EAX", "Ia_outl_DX_EAX")
    r[0xf0] = "Ia_prefix_lock"
    r[0xf1] = "Ia_int1"
    r[0xf2] = "Ia_prefix_repne"
    r[0xf3] = "Ia_prefix_rep"
    r[0xf4] = "Ia_hlt"
    r[0xf5] = "Ia_cmc"
    r[0xf6] = G(1, "KvDisasmGroupG3Eb")
    r[0xf7] = by_os(G(1, "KvDisasmGroupG3Ew"), G(1, "KvDisasmGroupG3Ed"),
                    G(1, "KvDisasmGroupG3Eq"))
    for o, m in zip(range(0xf8, 0xfe), ["clc", "stc", "cli", "sti", "cld", "std"]):
        r[o] = "Ia_" + m
    r[0xfe] = G(1, "KvDisasmGroupG4")
    r[0xff] = {"16": G(1, "KvDisasmGroupG5w"), "32": G(1, "KvDisasmGroupG5d"),
               "64w": G(1, "KvDisasmGroup64G5w"), "64d": G(1, "KvDisasmGroup64G5d"),
               "64q": G(1, "KvDisasmGroup64G5q")}
    return r


def three_byte():
    t38, t3a = [INV] * 256, [INV] * 256
    ssse3 = ["pshufb", "phaddw", "phaddd", "phaddsw", "pmaddubsw", "phsubw", "phsubd",
             "phsubsw", "psignb", "psignw", "psignd", "pmulhrsw"]
    for i, m in enumerate(ssse3):
        t38[i] = sse(f"KvDisasmGroupSSE_0f38{i:02x}", f"Ia_{m}_Pq_Qq", f"Ia_{m}_Vdq_Wdq")
    for i, m in ((0x1c, "pabsb"), (0x1d, "pabsw"), (0x1e, "pabsd")):
        t38[i] = sse(f"KvDisasmGroupSSE_0f38{i:02x}", f"Ia_{m}_Pq_Qq", f"Ia_{m}_Vdq_Wdq")
    only66 = {0x10: "pblendvb_Vdq_Wdq", 0x14: "blendvps_Vps_Wps", 0x15: "blendvpd_Vpd_Wpd",
              0x17: "ptest_Vdq_Wdq", 0x20: "pmovsxbw_Vdq_Wq", 0x21: "pmovsxbd_Vdq_Wd",
              0x22: "pmovsxbq_Vdq_Ww", 0x23: "pmovsxwd_Vdq_Wq", 0x24: "pmovsxwq_Vdq_Wd",
              0x25: "pmovsxdq_Vdq_Wq", 0x28: "pmuldq_Vdq_Wdq", 0x29: "pcmpeqq_Vdq_Wdq",
              0x2a: "movntdqa_Vdq_Mdq", 0x2b: "packusdw_Vdq_Wdq", 0x30: "pmovzxbw_Vdq_Wq",
              0x31: "pmovzxbd_Vdq_Wd", 0x32: "pmovzxbq_Vdq_Ww", 0x33: "pmovzxwd_Vdq_Wq",
              0x34: "pmovzxwq_Vdq_Wd", 0x35: "pmovzxdq_Vdq_Wq", 0x37: "pcmpgtq_Vdq_Wdq",
              0x38: "pminsb_Vdq_Wdq", 0x39: "pminsd_Vdq_Wdq", 0x3a: "pminuw_Vdq_Wdq",
              0x3b: "pminud_Vdq_Wdq", 0x3c: "pmaxsb_Vdq_Wdq", 0x3d: "pmaxsd_Vdq_Wdq",
              0x3e: "pmaxuw_Vdq_Wdq", 0x3f: "pmaxud_Vdq_Wdq", 0x40: "pmulld_Vdq_Wdq",
              0x41: "phminposuw_Vdq_Wdq", 0x80: "invept_Gy_Mdq", 0x81: "invvpid_Gy_Mdq",
              0xdb: "aesimc_Vdq_Wdq", 0xdc: "aesenc_Vdq_Wdq", 0xdd: "aesenclast_Vdq_Wdq",
              0xde: "aesdec_Vdq_Wdq", 0xdf: "aesdeclast_Vdq_Wdq"}
    for o, m in only66.items():
        t38[o] = G(6, "Ia_" + m)
    t38[0xf0] = sse("KvDisasmGroupSSE_0f38f0", G(11, "KvDisasmGrpOs64B_movbe_GvEv"),
                    G(11, "KvDisasmGrpOs64B_movbe_GvEv"), INV, "Ia_crc32_Gd_Eb")
    t38[0xf1] = sse("KvDisasmGroupSSE_0f38f1", G(11, "KvDisasmGrpOs64B_movbe_EvGv"),
                    G(11, "KvDisasmGrpOs64B_movbe_EvGv"), INV, G(11, "KvDisasmGrpOs64B_crc32"))
    only66 = {0x08: "roundps_Vps_Wps_Ib", 0x09: "roundpd_Vpd_Wpd_Ib", 0x0a: "roundss_Vss_Wss_Ib",
              0x0b: "roundsd_Vsd_Wsd_Ib", 0x0c: "blendps_Vps_Wps_Ib", 0x0d: "blendpd_Vpd_Wpd_Ib",
              0x0e: "pblendw_Vdq_Wdq_Ib", 0x14: "pextrb_Ebd_Vdq_Ib", 0x15: "pextrw_Ewd_Vdq_Ib",
              0x17: "extractps_Ed_Vdq_Ib", 0x20: "pinsrb_Vdq_Ed_Ib", 0x21: "insertps_Vps_Wss_Ib",
              0x40: "dpps_Vps_Wps_Ib", 0x41: "dppd_Vpd_Wpd_Ib", 0x42: "mpsadbw_Vdq_Wdq_Ib",
              0x44: "pclmulqdq_Vdq_Wdq_Ib", 0x60: "pcmpestrm_Vdq_Wdq_Ib",
              0x61: "pcmpestri_Vdq_Wdq_Ib", 0x62: "pcmpistrm_Vdq_Wdq_Ib",
              0x63: "pcmpistri_Vdq_Wdq_Ib", 0xdf: "aeskeygenassist_Vdq_Wdq_Ib"}
    for o, m in only66.items():
        t3a[o] = G(6, "Ia_" + m)
    t3a[0x0f] = sse("KvDisasmGroupSSE_0f3a0f", "Ia_palignr_Pq_Qq_Ib", "Ia_palignr_Vdq_Wdq_Ib")
    t3a[0x16] = sse("KvDisasmGroupSSE_0f3a16", INV, G(11, "KvDisasmGrpOs64B_pextr"))
    t3a[0x22] = sse("KvDisasmGroupSSE_0f3a22", INV, G(11, "KvDisasmGrpOs64B_pinsr"))
    return t38, t3a


THREEDNOW = {0x0c: "pi2fw", 0x0d: "pi2fd", 0x1c: "pf2iw", 0x1d: "pf2id", 0x8a: "pfnacc",
             0x8e: "pfpnacc", 0x90: "pfcmpge", 0x94: "pfmin", 0x96: "pfrcp", 0x97: "pfrsqrt",
             0x9a: "pfsub", 0x9e: "pfadd", 0xa0: "pfcmpgt", 0xa4: "pfmax", 0xa6: "pfrcpit1",
             0xa7: "pfrsqit1", 0xaa: "pfsubr", 0xae: "pfacc", 0xb0: "pfcmpeq", 0xb4: "pfmul",
             0xb6: "pfrcpit2", 0xb7: "pmulhrw", 0xbb: "pswapd", 0xbf: "pavgb"}


def fp_register_forms():
    rows = [INV] * 512

    def put(esc, first, recs):
        base = (esc - 0xd8) * 64 + first
        for i, rec in enumerate(recs):
            rows[base + i] = rec

    def each(esc, first, rec):
        put(esc, first, [rec] * 8)

    for first, rec in ((0, "fadd_ST0_STi"), (8, "fmul_ST0_STi"), (16, "fcom_STi"),
                       (24, "fcomp_STi"), (32, "fsub_ST0_STi"), (40, "fsubr_ST0_STi"),
                       (48, "fdiv_ST0_STi"), (56, "fdivr_ST0_STi")):
        each(0xd8, first, "Ia_" + rec)
    each(0xd9, 0, "Ia_fld_STi")
    each(0xd9, 8, "Ia_fxch")
    put(0xd9, 16, ["Ia_fnop"])
    each(0xd9, 24, "Ia_fstp_STi")
    put(0xd9, 32, ["Ia_fchs", "Ia_fabs", INV, INV, "Ia_ftst", "Ia_fxam", INV, INV,
                   "Ia_fld1", "Ia_fldl2t", "Ia_fldl2e", "Ia_fldpi", "Ia_fldlg2", "Ia_fldln2",
                   "Ia_fldz", INV, "Ia_f2xm1", "Ia_fyl2x", "Ia_fptan", "Ia_fpatan", "Ia_fxtract",
                   "Ia_fprem1", "Ia_fdecstp", "Ia_fincstp", "Ia_fprem", "Ia_fyl2xp1", "Ia_fsqrt",
                   "Ia_fsincos", "Ia_frndint", "Ia_fscale", "Ia_fsin", "Ia_fcos"])
    for first, rec in ((0, "fcmovb"), (8, "fcmove"), (16, "fcmovbe"), (24, "fcmovu")):
        each(0xda, first, f"Ia_{rec}_ST0_STi")
    put(0xda, 41, ["Ia_fucompp"])
    for first, rec in ((0, "fcmovnb"), (8, "fcmovne"), (16, "fcmovnbe"), (24, "fcmovnu")):
        each(0xdb, first, f"Ia_{rec}_ST0_STi")
    put(0xdb, 32, ["Ia_feni", "Ia_fdisi", "Ia_fnclex", "Ia_fninit", "Ia_fsetpm"])
    each(0xdb, 40, "Ia_fucomi_ST0_STi")
    each(0xdb, 48, "Ia_fcomi_ST0_STi")
    for first, rec in ((0, "fadd_STi_ST0"), (8, "fmul_STi_ST0"), (16, "fcom_STi"),
                       (24, "fcomp_STi"), (32, "fsubr_STi_ST0"), (40, "fsub_STi_ST0"),
                       (48, "fdivr_STi_ST0"), (56, "fdiv_STi_ST0")):
        each(0xdc, first, "Ia_" + rec)
    for first, rec in ((0, "ffree_STi"), (8, "fxch"), (16, "fst_STi"), (24, "fstp_STi"),
                       (32, "fucom_STi"), (40, "fucomp_STi")):
        each(0xdd, first, "Ia_" + rec)
    for first, rec in ((0, "faddp_STi_ST0"), (8, "fmulp_STi_ST0"), (16, "fcomp_STi"),
                       (32, "fsubrp_STi_ST0"), (40, "fsubp_STi_ST0"), (48, "fdivrp_STi_ST0"),
                       (56, "fdivp_STi_ST0")):
        each(0xde, first, "Ia_" + rec)
    put(0xde, 25, ["Ia_fcompp"])
    for first, rec in ((0, "ffreep_STi"), (8, "fxch"), (16, "fstp_STi"), (24, "fstp_STi")):
        each(0xdf, first, "Ia_" + rec)
    put(0xdf, 32, ["Ia_fnstsw_AX"])
    each(0xdf, 40, "Ia_fucomip_ST0_STi")
    each(0xdf, 48, "Ia_fcomip_ST0_STi")
    return rows


MODRM_1 = ("00-03 08-0B 10-13 18-1B 20-23 28-2B 30-33 38-3B 62 63 69 6B 80-8F C0 C1 C4-C7 "
           "D0-D3 D8-DF F6 F7 FE FF")
MODRM_2 = ("00-03 0D 0F 10-24 26 28-2F 38 3A 40-76 78 79 7C-7F 90-9F A3-A5 AB-AF B0-BF C0-C7 "
           "D0-FE")


def ranges(text):
    out = set()
    for part in text.split():
        a, _, b = part.partition("-")
        out.update(range(int(a, 16), int(b or a, 16) + 1))
    return out


# --- output ----------------------------------------------------------------
KIND_NAMES = {0: "KV_DISASM_FINAL", 1: "KV_DISASM_GROUPN", 2: "KV_DISASM_SPLIT_MOD",
              3: "KV_DISASM_FPGROUP", 4: "KV_DISASM_3DNOW", 5: "KV_DISASM_PREFIX_SSE",
              6: "KV_DISASM_PREFIX_66", 7: "KV_DISASM_PREFIX_F2", 8: "KV_DISASM_PREFIX_F3",
              9: "KV_DISASM_GROUP_RM", 10: "KV_DISASM_3BYTE_OP", 11: "KV_DISASM_OS64B"}


def as_row(x):
    if isinstance(x, Row):
        return x
    return F(x if x else INV)


def row_text(row, used):
    row = as_row(row)
    if row.target.startswith("Ia_"):
        used.add(row.target)
    return "{%s, &%s}" % (KIND_NAMES[row.kind], row.target) if row.kind in (0, 6, 7, 8) \
        else "{%s, %s}" % (KIND_NAMES[row.kind], row.target)


def main():
    out = []
    w = out.append
    w("// Instruction records and opcode tables of the disassembler.")
    w("// Written by disasm/tools/gen_dis_tables.py; edit that script, not this file.")
    w("// clang-format off")
    w('#include "disasm/dis_tables.h"')
    w("")
    w("#define KV_OP(x) &kv_disassembler_c::x")
    w("")
    w("// Instruction records.")
    recs = {}
    for name in RECORDS:
        full = "Ia_" + name
        recs[full] = parse_record(full)
    for full, (intel, att, ops) in recs.items():
        ops = (["KV_OP(%s)" % o for o in ops] + ["nullptr"] * 4)[:4]
        w('extern const KvDisasmOpcodeInfo_t %s = {"%s", "%s", %s, 0};'
          % (full, intel, att, ", ".join(ops)))
    w("")

    used = set()
    tables = sub_tables()
    t38, t3a = three_byte()
    one, two = one_byte(), two_byte()
    mains = {m: [] for m in MODES}
    for idx in range(512):
        src = one if idx < 256 else two
        entry = src.get(idx & 0xff)
        for m in MODES:
            e = entry[m] if isinstance(entry, dict) else entry
            mains[m].append(e)

    def emit_table(name, rows, size=None, linkage="static "):
        if size:
            assert len(rows) == size, name
        w("%sconst KvDisasmOpcodeTable_t %s[%d] = {" % (linkage, name, len(rows)))
        for i in range(0, len(rows), 4):
            w("  " + ", ".join(row_text(r, used) for r in rows[i:i + 4]) + ",")
        w("};")

    # Leaf tables first, then those that point at them.
    order = [n for n in tables if n.startswith("KvDisasmFPGroup")]
    leaf_first = ["KvDisasmGroupRmG7VMX", "KvDisasmGroupRmMONITOR", "KvDisasmGroupRmXSETGET",
                  "KvDisasmGroupRmINVLPG", "KvDisasmGroupG7R", "KvDisasmGroupG7M",
                  "KvDisasmGroupModG7", "KvDisasmGroupSSE_G7VMX", "KvDisasmGroupSSE_G9VMX6",
                  "KvDisasmGroupSSE_G9VMX7", "KvDisasmGroupG15R", "KvDisasmGroupG15M",
                  "KvDisasmGroupModG15", "KvDisasmGroupModMOVHLPS", "KvDisasmGroupModMOVLHPS",
                  "KvDisasmGroupRmEXTRQ"]
    leaf_first += [n for n in tables if n.startswith("KvDisasmGroupSSE_G1")]
    leaf_first += [n for n in tables if n.startswith("KvDisasmGrpOs64B")]
    order += [n for n in leaf_first if n not in order]
    order += [n for n in tables if n not in order]
    w("// Groups by ModRM.reg, ModRM.rm and mod, and the x87 memory forms.")
    for n in order:
        if n == "KvDisasmGroupSSE_ERR":
            emit_table(n, tables[n], linkage="extern ")
        else:
            emit_table(n, tables[n])
    w("")
    w("// SSE prefix groups: no prefix, 66, F3, F2.")
    for n, rows in SSE_GROUPS.items():
        emit_table(n, rows, 4)
    w("")
    w("// 3DNow! suffixes.")
    dn = [("Ia_%s_Pq_Qq" % THREEDNOW[i]) if i in THREEDNOW else INV for i in range(256)]
    emit_table("KvDisasm3DNowGroup", dn, 256, linkage="extern ")
    w("")
    w("// Three-byte opcodes.")
    emit_table("KvDisasm3ByteOpTable0f38", t38, 256)
    emit_table("KvDisasm3ByteOpTable0f3a", t3a, 256)
    w("")
    w("// x87 register forms: (opcode - 0xD8) * 64 + (ModRM & 0x3f).")
    w("#define KV_FP(r) r")
    fp = fp_register_forms()
    w("extern const KvDisasmOpcodeInfo_t KvDisasmOpcodeInfoFP[512] = {")
    for i in range(0, 512, 4):
        w("  " + ", ".join(r for r in fp[i:i + 4]) + ",")
        used.update(fp[i:i + 4])
    w("};")
    w("")
    w("// Main tables.")
    names = {"16": "KvDisasmOpcodes16", "32": "KvDisasmOpcodes32", "64w": "KvDisasmOpcodes64w",
             "64d": "KvDisasmOpcodes64d", "64q": "KvDisasmOpcodes64q"}
    for m in MODES:
        emit_table(names[m], mains[m], 512, linkage="extern ")
    w("")
    w("extern const uint8_t instruction_has_modrm[512] = {")
    m1, m2 = ranges(MODRM_1), ranges(MODRM_2)
    bits = [1 if (i in m1 if i < 256 else (i - 256) in m2) else 0 for i in range(512)]
    for i in range(0, 512, 32):
        w("  " + ", ".join(str(b) for b in bits[i:i + 32]) + ",")
    w("};")
    unknown = sorted(u for u in used if u not in recs)
    if unknown:
        sys.exit("unknown records: " + " ".join(unknown))
    text = "\n".join(out) + "\n"
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2]) as f:
            if f.read() != text:
                sys.exit(sys.argv[2] + " differs from what gen_dis_tables.py writes")
        return
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
