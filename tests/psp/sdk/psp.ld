/* The test programs' layout: one loadable segment from __base on (0 for a
 * relocatable module, 0x08804000 for an executable), code first, the module's
 * tables in the sections where the system looks for them, then data. */
ENTRY(_start)
PHDRS { program PT_LOAD; }
SECTIONS {
    . = __base;
    .text : { *(.text.start) *(.text .text.*) } :program
    .sceStub.text : { *(.sceStub.text) }
    .lib.ent : { __lib_ent_top = .; KEEP(*(.lib.ent)) __lib_ent_bottom = .; }
    .lib.stub : { __lib_stub_top = .; KEEP(*(.lib.stub)) __lib_stub_bottom = .; }
    .rodata.sceModuleInfo : { KEEP(*(.rodata.sceModuleInfo)) }
    .rodata.sceResident : { KEEP(*(.rodata.sceResident)) }
    .rodata.sceNid : { KEEP(*(.rodata.sceNid)) }
    .rodata : { *(.rodata.sceStubNames) *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    _gp = ALIGN(16) + 0x7FF0;
    .sdata : { *(.sdata .sdata.*) }
    .bss : { __bss_start = .; *(.sbss .sbss.* .bss .bss.* COMMON) . = ALIGN(4); __bss_end = .; }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes)
                  *(.note*) *(.eh_frame*) *(.mdebug*) }
}
