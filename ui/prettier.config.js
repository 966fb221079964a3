// The layout the code was written in, measured: single quotes, semicolons and lines up to 128
// characters change the fewest lines of the present code (printWidth 120 or 130 change more).
export default {
  singleQuote: true,
  printWidth: 128,
};
