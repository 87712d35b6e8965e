// A small shared library that keeps its thread-local data in the static TLS block, as many
// plugins and drivers do. Loading it with dlopen takes a share of the block that glibc
// reserves for libraries loaded late; the dlopen test loads copies of it until none is left.

extern "C"
{
    __attribute__((tls_model("initial-exec"))) thread_local char t_staticTlsUserBlock[32];

    __attribute__((visibility("default"))) int StaticTlsUserTouch()
    {
        return ++t_staticTlsUserBlock[0];
    }
}
