// Scenario script parser: being written.
