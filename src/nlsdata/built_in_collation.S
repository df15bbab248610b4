// The collation data file, built into the program: the bytes of the file
// that the generator made in this build, between two symbols, read-only.
// The program reads its tables from here before it looks for the file.
// After it, the root order's character weights laid out for look-up
// (collate/character_weights_image.cpp), and those of the other orders as
// changes to the root's (collate/tailored_weights.cpp), which the program
// uses as they stand.
        .section .rodata.mirvo_collation, "a"
        .balign 64
        .globl mirvoBuiltInCollationData
        .type mirvoBuiltInCollationData, @object
mirvoBuiltInCollationData:
        .incbin MIRVO_BUILT_IN_DATA
        .globl mirvoBuiltInCollationDataEnd
        .type mirvoBuiltInCollationDataEnd, @object
mirvoBuiltInCollationDataEnd:
        .balign 4096
        .globl mirvoBuiltInRootWeights
        .type mirvoBuiltInRootWeights, @object
mirvoBuiltInRootWeights:
        .incbin MIRVO_BUILT_IN_ROOT_WEIGHTS
        .globl mirvoBuiltInRootWeightsEnd
        .type mirvoBuiltInRootWeightsEnd, @object
mirvoBuiltInRootWeightsEnd:
        .balign 4096
        .globl mirvoBuiltInTailoredWeights
        .type mirvoBuiltInTailoredWeights, @object
mirvoBuiltInTailoredWeights:
        .incbin MIRVO_BUILT_IN_TAILORED_WEIGHTS
        .globl mirvoBuiltInTailoredWeightsEnd
        .type mirvoBuiltInTailoredWeightsEnd, @object
mirvoBuiltInTailoredWeightsEnd:
        .section .note.GNU-stack, "", @progbits
