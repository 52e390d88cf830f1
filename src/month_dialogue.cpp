// month: ask for the number of a month and answer with its English name.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <locale>
#include <string>

int
main()
{
	// Unsynchronised, the standard streams read and write a buffer at a
	// time instead of going through C stdio for every character.
	std::ios::sync_with_stdio(false);

	std::string prompt;
	prompt = "Enter the number of the month";
	std::cout << prompt << std::endl;
	// Reading may change errno; keep the reason the prompt was lost.
	const int prompt_errno = std::cout ? 0 : errno;

	// Extraction would skip the white space before the number too, but a
	// character at a time; over megabytes of it, skipping a buffer at a
	// time here and handing back what follows is many times faster.
	const auto &ctype = std::use_facet<std::ctype<char>>(std::cin.getloc());
	char chunk[4096];
	while (std::cin.peek() != std::char_traits<char>::eof()) {
		const std::streamsize got =
		    std::cin.readsome(chunk, sizeof chunk);
		const char *end = chunk + got;
		const char *rest =
		    ctype.scan_not(std::ctype_base::space, chunk, end);
		if (rest != end) {
			while (end != rest)
				std::cin.putback(*--end);
			break;
		}
	}

	int month = 0;
	std::cin >> month;
	// The stream reads ahead in blocks.  Where the input can be
	// repositioned, leave it just after the number, so that whoever
	// reads it next gets the rest.
	std::cin.clear();
	std::cin.seekg(std::cin.tellg());

	const char *answer;
	if (month == 1)
		answer = "January";
	else if (month == 2)
		answer = "February";
	else if (month == 3)
		answer = "March";
	else if (month == 4)
		answer = "April";
	else if (month == 5)
		answer = "May";
	else if (month == 6)
		answer = "June";
	else if (month == 7)
		answer = "July";
	else if (month == 8)
		answer = "August";
	else if (month == 9)
		answer = "September";
	else if (month == 10)
		answer = "October";
	else if (month == 11)
		answer = "November";
	else if (month == 12)
		answer = "December";
	else
		answer = "Don't recognize that month!";
	std::cout << answer << std::endl;

	if (!std::cout) {
		const int write_errno =
		    prompt_errno != 0 ? prompt_errno : errno;
		std::string message = "month: write error";
		if (write_errno != 0) {
			message += ": ";
			message += std::strerror(write_errno);
		}
		message += '\n';
		std::cerr << message;
		return 1;
	}
	return 0;
}
