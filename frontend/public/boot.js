// Runs before the first paint, ahead of the page's module: names Linux on the document, whose
// font list the style sheet shortens there (style.css says why), and puts the theme the user keeps
// on it, so that the start screen is painted in it and a light choice on a dark system never
// flashes dark. The storage key and its values are those of src/theme.ts, which takes over once
// the module runs; without a kept choice the style sheet follows the system's preference.
// In the user's browser the program keeps the choice, not this origin's storage (which is new at
// every start), and names it on the served document's root element.
var root = document.documentElement;
if (navigator.userAgent.includes('Linux')) root.dataset.platform = 'linux';
try {
  var kept = 'keptTheme' in root.dataset ? root.dataset.keptTheme : localStorage.getItem('quorvex-toolkit.theme');
  if (kept === 'light' || kept === 'dark') root.dataset.theme = kept;
} catch {
  // A storage the page may not read keeps the system's preference.
}
