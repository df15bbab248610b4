// The collation data file, built into the program: the bytes of the file
// that the generator made in this build, between two symbols, read-only.
// The program reads its tables from here before it looks for the file.
        .section .rodata.mirvo_collation, "a"
        .balign 64
        .globl mirvoBuiltInCollationData
        .type mirvoBuiltInCollationData, @object
mirvoBuiltInCollationData:
        .incbin MIRVO_BUILT_IN_DATA
        .globl mirvoBuiltInCollationDataEnd
        .type mirvoBuiltInCollationDataEnd, @object
mirvoBuiltInCollationDataEnd:
        .section .note.GNU-stack, "", @progbits
