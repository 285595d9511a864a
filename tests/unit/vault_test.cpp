// Rewritten for the split core.
