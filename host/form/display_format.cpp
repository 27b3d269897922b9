// Display formats and regional settings: being written.
