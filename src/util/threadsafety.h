// Clang thread-safety annotations for lock-guarded state. They expand to nothing under other
// compilers; build with clang and -Wthread-safety (PELMORA_THREAD_SAFETY) to check them.
#pragma once

#if defined(__clang__)
// The annotation becomes a clang attribute, read by the compile-time analysis and adding no code
// to the program.
#define PELMORA_THREAD_ANNOTATION(x) __attribute__((x))
#else
// The argument is dropped unread here, so a misspelt lock name in an annotation still compiles and
// shows up under clang alone.
#define PELMORA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) PELMORA_THREAD_ANNOTATION(capability(x))
// For guard classes: the analysis ties the lock to the object's lifetime, so the constructor needs
// an acquiring annotation and the destructor a releasing one.
#define SCOPED_CAPABILITY PELMORA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) PELMORA_THREAD_ANNOTATION(guarded_by(x))
// Protects what the pointer points to, not the pointer itself; GUARDED_BY covers the latter.
#define PT_GUARDED_BY(x) PELMORA_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) PELMORA_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) PELMORA_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) PELMORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) PELMORA_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) PELMORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) PELMORA_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) PELMORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) PELMORA_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// Ends a hold of either kind, exclusive or shared.
#define RELEASE_GENERIC(...) PELMORA_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
// The first argument is the return value that means success. With no lock named after it, as in
// TRY_ACQUIRE(true), the object itself is meant.
#define TRY_ACQUIRE(...) PELMORA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE_SHARED(...) \
    PELMORA_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) PELMORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The analysis takes the lock as held after the call without proof, so the function has to check
// it at run time.
#define ASSERT_CAPABILITY(x) PELMORA_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) PELMORA_THREAD_ANNOTATION(lock_returned(x))
// Turns off checking inside the function's body; its other annotations still bind the callers.
#define NO_THREAD_SAFETY_ANALYSIS PELMORA_THREAD_ANNOTATION(no_thread_safety_analysis)

// The older spellings, which read better on functions that take several locks.
#define EXCLUSIVE_LOCKS_REQUIRED(...) REQUIRES(__VA_ARGS__)
#define SHARED_LOCKS_REQUIRED(...) REQUIRES_SHARED(__VA_ARGS__)
#define LOCKS_EXCLUDED(...) EXCLUDES(__VA_ARGS__)
