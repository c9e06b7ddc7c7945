/**
 * Service operations of polls: creating one in a chat, voting for an option, the results with
 * their voters, adding and removing options, deleting, and the user's own polls of a chat.
 */
import { generalAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';

export interface PollOption {
  option_id: number | string;
  option_name: string;
  votes_count: number;
  /** 0 to 1: the share of voters who chose the option. */
  percentage_votes: number;
}

export interface Poll {
  poll_id: number | string;
  poll_name: string;
  poll_description?: string | null;
  is_anonymous: boolean;
  is_multiple_choices: boolean;
  options: PollOption[];
  /** The options the user voted for; empty before voting. */
  voted_for: (number | string)[];
}

export interface PollVoter {
  username: string;
  avatar?: string | null;
}

export interface PollResults extends Poll {
  /** Option id (as text) to its voters; none are named for an anonymous poll. */
  votes: Record<string, { users: PollVoter[] }>;
}

export interface NewPoll {
  options_add: string[];
  is_anonymous: boolean;
  is_multiple_choices: boolean;
  chat: string;
  poll_name: string;
  poll_description: string | null;
}

const id = (value: string | number) => encodeURIComponent(String(value));
const pollPath = (pollId: string | number) => `/polls/v1/poll/${id(pollId)}`;

export const api_createPoll = (poll: NewPoll, signal?: AbortSignal) =>
  request<Poll>(generalAPI(signal), 'POST', '/polls/v1/poll/create/', { body: poll, signal });

export const api_votePoll = (pollId: string | number, optionId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'POST', `${pollPath(pollId)}/vote/${id(optionId)}/`, { signal });

export const api_getPollResults = (pollId: string | number, signal?: AbortSignal) =>
  request<PollResults>(generalAPI(signal), 'GET', `${pollPath(pollId)}/result/`, { signal });

export const api_addPollOption = (pollId: string | number, optionName: string, signal?: AbortSignal) =>
  request<PollOption>(generalAPI(signal), 'POST', `${pollPath(pollId)}/option/add/`, { body: { option_name: optionName }, signal });

export const api_removePollOption = (pollId: string | number, optionId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `${pollPath(pollId)}/option/${id(optionId)}/delete/`, { signal });

export const api_deletePoll = (pollId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `${pollPath(pollId)}/delete/`, { signal });

export const api_getMyChatPolls = (chatId: string, signal?: AbortSignal) =>
  request<Poll[]>(generalAPI(signal), 'GET', `/polls/v1/my/all/chat/${id(chatId)}/`, { signal });
