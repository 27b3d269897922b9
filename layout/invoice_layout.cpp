// The invoice form design: being written.
