# Compile options that keep floating-point results the same on every platform, shared by the game's
# build and the browser's library build (scripts/web/libs).
set(FIELDOPS_ELEMENTARY_NAMES sinf cosf sincosf tanf asinf acosf atanf atan2f expf exp2f logf log2f powf)
set(FIELDOPS_FLOAT_OPTIONS -ffp-contract=off)
foreach(name ${FIELDOPS_ELEMENTARY_NAMES})
  list(APPEND FIELDOPS_FLOAT_OPTIONS -fno-builtin-${name})
endforeach()
