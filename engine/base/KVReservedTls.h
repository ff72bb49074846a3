#pragma once

/** Marks a thread-local variable that the audio thread touches inside the plug-in's module. The
    initial-exec model has the loader reserve it when the module loads; the default model would have
    glibc allocate the module's thread-local block on each thread's first touch, the audio thread's
    first block among them. GCC's UndefinedBehaviorSanitizer takes such a variable's address for
    null, so the sanitizer build keeps the default model. */
#if defined(__SANITIZE_ADDRESS__)
    #define KV_RESERVED_TLS
#else
    #define KV_RESERVED_TLS [[gnu::tls_model ("initial-exec")]]
#endif
