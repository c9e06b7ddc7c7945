/** The two contact lists kept in the `storedContacts` group. */

export interface PhoneEntry {
  phone: string;
}

export interface EmailEntry {
  email: string;
}

/**
 * An address-book contact. After normalisation it always has a name and at least one phone or
 * e-mail; after merging it carries its number (`id`) and leaves out an empty phone or e-mail list.
 */
export interface SystemContact {
  name: string;
  phones?: PhoneEntry[];
  emails?: EmailEntry[];
  id?: number;
}

/** A contact who uses the service, found by one of the address book's phones or e-mails. */
export interface ServiceContact {
  username: string;
  /** The user name (the profile does not say how the user is named in the address book). */
  name: string;
  phones: PhoneEntry[];
  emails: EmailEntry[];
}

/** Both stored lists, as the contacts screens show them. */
export interface ContactLists {
  system: SystemContact[];
  quorbit: ServiceContact[];
}
