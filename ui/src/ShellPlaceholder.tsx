// Shown by the main window until its pages exist.
export function ShellPlaceholder() {
  return (
    <main data-v2-shell="placeholder" className="flex min-h-screen items-center justify-center bg-neutral-950 font-sans text-neutral-100">
      <img src="/logo.png" alt="" className="mr-4 h-12 w-12" />
      <h1 className="font-serif text-2xl">Tobrink</h1>
    </main>
  );
}
